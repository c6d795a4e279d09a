#include "collection.h"

#include "messages.h"
#include "pc_clock.h"
#include "reader_link.h"
#include "replies.h"
#include "session.h"
#include "upload_file.h"
#include "upload_target.h"

#include <QStringList>

namespace ops {

namespace {
constexpr char kNoPassword[] = "     ";

QString joined(const QStringList& parts) {
    QStringList kept;
    for (const QString& part : parts) {
        if (!part.isEmpty())
            kept << part;
    }
    return kept.join(QLatin1Char('\n'));
}

// The reader's clock as a time, from a whole clock reply.
QDateTime readerTime(const QByteArray& reply, int pcYear) {
    return parseClockText(QString::fromLatin1(protocol::clockDisplayText(reply, pcYear)));
}

// Whole seconds: the reader's clock has no finer ones.
qint64 secondsFrom(QDateTime pc, const QDateTime& reader) {
    pc.setTime(QTime(pc.time().hour(), pc.time().minute(), pc.time().second()));
    return pc.secsTo(reader);
}

class Job {
public:
    Job(serial::ReaderLink& link, Events& events, const CollectRequest& request,
        std::function<int()> pcYear)
        : m_link(link), m_request(request), m_pcYear(pcYear),
          m_session(link, events, std::move(pcYear)) {}

    CollectResult run() {
        try {
            steps();
        } catch (const serial::LinkAborted&) {
            m_result.status = Status::Cancelled;
            m_result.message.clear();
            keepRecords();
        }
        relock();
        m_session.close();
        return m_result;
    }

private:
    void fail(Status status, const char* step, const QString& message, const QString& detail) {
        m_result.status = status;
        m_result.step = QString::fromLatin1(step);
        m_result.message = message;
        m_result.detail = detail;
    }
    QString device() const { return m_session.deviceDetail(); }

    void steps() {
        m_result.step = QStringLiteral("open");
        if (!m_session.open(m_request.device)) {
            fail(Status::CannotOpen, "open", QString::fromLatin1(messages::cannotOpenPort),
                 m_session.openFailureDetail());
            return;
        }
        m_result.step = QStringLiteral("identify");
        const bool connected = m_session.readerConnected();
        m_result.identification = m_session.identification();
        if (!connected) {
            fail(Status::NotConnected, "identify", QString::fromLatin1(messages::notConnected),
                 device());
            return;
        }
        m_result.wasProtected = m_session.readerProtected();
        if (*m_result.wasProtected && !unlock())
            return;
        if (!readClock() || !upload())
            return;
        if (m_request.clear && !clear())
            return;
        if (m_request.setClock)
            setClock();
        m_result.step.clear();
    }

    bool unlock() {
        m_result.step = QStringLiteral("unlock");
        if (!m_request.password) {
            fail(Status::Protected, "unlock", QString::fromLatin1(messages::passwordProtected),
                 joined({device(), QString::fromLatin1(messages::noPasswordGiven)}));
            return false;
        }
        // From here on the reader may be without its password: it is locked
        // again whatever happens.
        m_unlockSent = true;
        const ProtectionRead read = m_session.changePassword(*m_request.password, kNoPassword);
        if (read.answered && !read.isProtected)
            return true;
        fail(Status::Protected, "unlock", QString::fromLatin1(messages::passwordNotTaken),
             device());
        return false;
    }

    bool readClock() {
        m_result.step = QStringLiteral("clock");
        m_result.readerClock = m_session.readClock();
        const QDateTime pc = m_request.now();
        // A clock that cannot be read is said, but the records still come:
        // they are what the night is for.
        if (protocol::isWholeClock(m_result.readerClock))
            m_result.driftSeconds = secondsFrom(pc, readerTime(m_result.readerClock, m_pcYear()));
        return true;
    }

    bool upload() {
        m_result.step = QStringLiteral("upload");
        const UploadTarget target = checkUploadTarget(m_request.file);
        if (!target.ok()) {
            fail(Status::FileError, "upload",
                 QString::fromLatin1(messages::uploadFileNotCreated)
                     .arg(m_request.file, target.refusal),
                 target.refusal);
            return false;
        }
        m_session.startUpload();
        UploadFile::Options options;
        options.sync = m_request.sync;
        options.format = makeLineFormat(m_request.format, m_request.csv);
        options.replace = false;
        options.keepUnderName = false;
        m_file.emplace(options);
        if (!m_file->create(target)) {
            fail(Status::FileError, "upload",
                 QString::fromLatin1(messages::uploadFileNotCreated)
                     .arg(m_request.file, m_file->errorString()),
                 m_file->errorString());
            m_file.reset();
            return false;
        }
        const RecordsRead read = m_session.readRecords(*m_file);
        m_result.records = int(m_file->lines());
        switch (read.end) {
        case RecordsRead::End::Complete:
            if (m_file->commit()) {
                m_result.file = m_file->finalFile();
                m_file.reset();
                return true;
            }
            fail(Status::FileError, "upload",
                 QString::fromLatin1(messages::fileNotWritten)
                     .arg(m_request.file, m_file->errorString()),
                 m_file->errorString());
            break;
        case RecordsRead::End::Broken:
            fail(Status::CommError, "upload", QString::fromLatin1(messages::commError), device());
            break;
        case RecordsRead::End::TooLong:
            fail(Status::CommError, "upload", QString::fromLatin1(messages::commError),
                 joined({device(), QString::fromLatin1(messages::recordTooLong)}));
            break;
        case RecordsRead::End::SinkFailed:
            if (m_link.aborted())
                throw serial::LinkAborted{};
            fail(Status::FileError, "upload",
                 QString::fromLatin1(messages::fileNotWritten)
                     .arg(m_request.file, m_file->errorString()),
                 m_file->errorString());
            break;
        case RecordsRead::End::CountLimit:
            fail(Status::CountLimit, "upload", QString::fromLatin1(messages::uploadCountLimit),
                 device());
            break;
        }
        keepRecords();
        return false;
    }

    // The records received so far, in "<file>.partial" (or wherever they
    // could be kept), named in the detail.
    void keepRecords() {
        if (!m_file)
            return;
        const bool kept = m_file->abandon();
        m_result.records = int(m_file->lines());
        m_result.file = m_file->keptFile();
        const QString where = m_result.file.isEmpty()
                                  ? QString::fromLatin1(messages::nothingKept)
                                  : QString::fromLatin1(messages::recordsKeptIn).arg(m_result.file);
        m_result.detail = joined({m_result.detail, where,
                                  kept ? QString()
                                       : QString::fromLatin1(messages::fileNotWritten)
                                             .arg(m_request.file, m_file->errorString())});
        m_file.reset();
    }

    // Straight after the end marker, in the same opening: nothing scanned
    // since can be lost between the upload and the clear unseen, since the
    // reader is then checked to hold nothing.
    bool clear() {
        m_result.step = QStringLiteral("clear");
        m_session.clearRecords();
        m_result.step = QStringLiteral("check-empty");
        if (m_session.holdsNoRecords()) {
            m_result.cleared = true;
            return true;
        }
        fail(Status::CommError, "check-empty", QString::fromLatin1(messages::notEmptyAfterClear),
             joined({device(), QString::fromLatin1(messages::recordsKeptIn).arg(m_result.file)}));
        return false;
    }

    void setClock() {
        m_result.step = QStringLiteral("set-clock");
        m_session.setClock(pcClockText(m_request.now()).toLatin1());
        m_session.sleepMs(100);
        const QByteArray reply = m_session.readClock();
        const QDateTime pc = m_request.now();
        if (!protocol::isWholeClock(reply)) {
            fail(Status::CommError, "set-clock", QString::fromLatin1(messages::commError),
                 device());
            return;
        }
        m_result.clockSet = true;
        m_result.driftAfterSetSeconds = secondsFrom(pc, readerTime(reply, m_pcYear()));
    }

    // The one exchange still made after a failure or a stop: a reader that
    // was unlocked gets its password back, and it is read back.
    void relock() {
        if (!m_unlockSent)
            return;
        const QString before = m_result.step;
        m_link.resume();
        m_session.goOnRegardless(true);
        bool locked = false;
        try {
            // A line that went away takes no password; said below.
            if (m_link.isOpen() && !m_link.lineLost())
                locked = m_session.changePassword(kNoPassword, *m_request.password).isProtected;
        } catch (const serial::LinkAborted&) {
        }
        m_session.goOnRegardless(false);
        m_result.relocked = locked;
        if (locked)
            return;
        const QString notLocked = QString::fromLatin1(messages::notLockedAgain);
        if (m_result.ok())
            fail(Status::CommError, "relock", notLocked, device());
        else
            m_result.detail = joined({m_result.detail, notLocked});
        if (!before.isEmpty() && m_result.step != QLatin1String("relock"))
            m_result.step = before;
    }

    serial::ReaderLink& m_link;
    const CollectRequest& m_request;
    std::function<int()> m_pcYear;
    Session m_session;
    CollectResult m_result;
    std::optional<UploadFile> m_file;
    bool m_unlockSent = false;
};

} // namespace

CollectResult collect(serial::ReaderLink& link, Events& events, const CollectRequest& request,
                      std::function<int()> pcYear) {
    Job job(link, events, request, std::move(pcYear));
    return job.run();
}

} // namespace ops
