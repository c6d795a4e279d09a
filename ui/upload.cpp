#include "quar_zt.h"

#include "frames.h"
#include "messages.h"
#include "replies.h"
#include "upload_file.h"

#include <QLabel>

namespace ui {

namespace {
// The count is a signed 16-bit value, as on the reader.
constexpr qint16 kMostRecords = 32767;

QString progressText(int count) {
    return QStringLiteral("Records Uploaded: %1").arg(count, 5, 10, QLatin1Char('0'));
}
} // namespace

void QUAR_ZT::Command8_Click() {
    runOperation([this] {
        if (!portCheck())
            return;
        // The folder is checked before the reader is contacted.
        const std::optional<QString> chosen = chooseUploadFile(m_dialogs, this, m_uploadFolder);
        if (!chosen)
            return;
        uploadfile = *chosen;
        if (!openReader(Protection::Refuse))
            return;
        comm.send(protocol::uploadStartCommand());

        UploadFile file(uploadfile);
        const auto fileFailed = [&] {
            closecomm();
            file.close();
            tell(QString::fromLatin1(messages::uploadFileFailed)
                     .arg(uploadfile, file.errorString()));
        };
        if (!file.create()) {
            closecomm();
            tell(QString::fromLatin1(messages::uploadFileNotCreated)
                     .arg(uploadfile, file.errorString()));
            return;
        }
        qint16 count = 0;
        c.Label12->show();
        while (true) {
            // Emptied before the request, not after: a reader quicker than the
            // window's thread (a busy machine) would otherwise lose the head
            // of its answer, and the rest be stored as a damaged record.
            // Leftovers of the previous reply and any answer to the upload
            // start are thrown away all the same.
            comm.drain();
            comm.flush();
            comm.send(protocol::nextRecordCommand());
            const bool ok = comm.getinput(replystr, 500, 250);
            if (!ok && replystr.size() < 3) {
                commerror();
                closecomm();
                c.Label12->hide();
                file.close();
                return;
            }
            if (protocol::isEndMarker(replystr))
                break;
            if (!file.writeRecord(replystr)) {
                fileFailed();
                return;
            }
            // Only a faulty reader sends more than it can hold; say so
            // rather than end as if the upload were whole.
            if (count == kMostRecords) {
                closecomm();
                file.close();
                tell(QString::fromLatin1(messages::uploadCountLimit));
                return;
            }
            ++count;
            c.Label12->setText(progressText(count));
        }
        c.Label12->hide();
        if (!file.close()) {
            fileFailed();
            return;
        }
        closecomm();
        tell(QString::fromLatin1(messages::uploadComplete));
    });
}

} // namespace ui
