#include "operations.h"

#include "frames.h"
#include "messages.h"
#include "reader_link.h"
#include "replies.h"
#include "upload_file.h"

namespace ops {

namespace {
// The count is a signed 16-bit value, as on the reader.
constexpr qint16 kMostRecords = 32767;
} // namespace

Result Operations::upload(const UploadRequest& request) {
    return run([&]() -> Result {
        if (!portChosen(request.port))
            return {Status::NoPort, {}};
        if (Result opened = openReader(request.port, Protection::Refuse); !opened.ok())
            return opened;
        send(protocol::uploadStartCommand());

        UploadFile file(request.path);
        // The port and the file are closed before the message is shown.
        const auto fileFailed = [&](const char* text) {
            m_link.close();
            file.close();
            const QString reason = file.errorString();
            m_events.message(QString::fromLatin1(text).arg(request.path, reason), {});
            return Result{Status::FileError, reason};
        };
        const bool ready =
            request.descriptor >= 0 ? file.attach(request.descriptor) : file.create();
        // Nothing was written, so nothing is said about what the file holds.
        if (!ready)
            return fileFailed(messages::uploadFileNotCreated);
        qint16 count = 0;
        m_events.uploadStarted();
        while (true) {
            // Emptied before the request, not after: a reader quicker than
            // this thread (a busy machine) would otherwise lose the head of
            // its answer, and the rest be stored as a damaged record.
            // Leftovers of the previous reply and any answer to the upload
            // start are thrown away all the same.
            m_link.drain();
            m_link.flush();
            send(protocol::nextRecordCommand());
            const bool ok = m_link.getinput(replystr, 500, 250);
            if (!ok && replystr.size() < 3) {
                const Result failed = fail(Status::CommError, messages::commError);
                m_link.close();
                m_events.uploadEnded();
                file.close();
                return failed;
            }
            if (protocol::isEndMarker(replystr))
                break;
            if (!file.writeRecord(replystr))
                return fileFailed(messages::uploadFileFailed);
            // Only a faulty reader sends more than it can hold; say so
            // rather than end as if the upload were whole.
            if (count == kMostRecords) {
                m_link.close();
                file.close();
                return fail(Status::CountLimit, messages::uploadCountLimit);
            }
            ++count;
            m_events.uploadProgress(count);
        }
        m_events.uploadEnded();
        if (!file.close())
            return fileFailed(messages::uploadFileFailed);
        m_link.close();
        tell(messages::uploadComplete);
        return {};
    });
}

} // namespace ops
