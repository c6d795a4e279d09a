#include "operations.h"

#include "messages.h"
#include "reader_link.h"
#include "record_format.h"
#include "upload_file.h"
#include "upload_target.h"

namespace ops {

namespace {
// The detail lines that say where the records went when not where asked.
QString keptDetail(const UploadFile& file, const QString& path) {
    if (file.keptFile().isEmpty())
        return {};
    return QString::fromLatin1(messages::recordsKept).arg(file.keptFile(), path);
}

QString lines(const QStringList& parts) {
    QStringList kept;
    for (const QString& part : parts) {
        if (!part.isEmpty())
            kept << part;
    }
    return kept.join(QLatin1Char('\n'));
}

// The label goes once the upload has ended, whichever way it ends.
class ShownProgress {
public:
    explicit ShownProgress(Events& events) : m_events(events) {}
    ~ShownProgress() { end(); }
    ShownProgress(const ShownProgress&) = delete;
    ShownProgress& operator=(const ShownProgress&) = delete;
    void start() {
        m_events.uploadStarted();
        m_shown = true;
    }
    void end() {
        if (std::exchange(m_shown, false))
            m_events.uploadEnded();
    }

private:
    Events& m_events;
    bool m_shown = false;
};
} // namespace

Result Operations::upload(const UploadRequest& request) {
    return run([&]() -> Result {
        if (!portChosen(request.port))
            return {Status::NoPort, {}};
        const bool toFile = request.descriptor < 0;
        const UploadTarget target = toFile ? checkUploadTarget(request.path) : UploadTarget{};
        // Refused before the reader is contacted: nothing is sent for a file
        // that cannot be written.
        if (toFile && !target.ok()) {
            m_events.message(QString::fromLatin1(messages::uploadFileNotCreated)
                                 .arg(request.path, target.refusal),
                             {});
            return {Status::FileError, target.refusal};
        }
        if (Result opened = openReader(request.port, Protection::Refuse); !opened.ok())
            return opened;
        m_session.startUpload();

        UploadFile::Options options;
        options.sync = request.sync;
        options.format = makeLineFormat(request.format, request.csv);
        UploadFile file(options);
        ShownProgress progress(m_events);
        // The port and the file are closed before a message is shown, and
        // the result says how many lines the file holds and where.
        const auto ended = [&](Status status, const QString& text, const QString& detail) {
            Result result{status, detail};
            result.records = int(file.lines());
            result.keptFile = file.keptFile();
            if (!text.isEmpty())
                m_events.message(text, detail);
            return result;
        };
        const auto fileFailed = [&] {
            m_session.close();
            file.abandon();
            progress.end();
            const QString reason = file.errorString();
            const QString text =
                file.keptFile().isEmpty()
                    ? QString::fromLatin1(messages::uploadFileFailed).arg(request.path, reason)
                    : QString::fromLatin1(messages::uploadFileFailedKept)
                          .arg(request.path, reason, file.keptFile());
            return ended(Status::FileError, text, reason);
        };
        // A failure that is not the file's: whatever keeping the records
        // ran into is said as well.
        const auto keepRecords = [&] {
            const bool kept = file.abandon();
            return lines({keptDetail(file, request.path),
                          kept ? QString()
                               : QString::fromLatin1(messages::fileNotWritten)
                                     .arg(request.path, file.errorString())});
        };
        const bool ready = toFile ? file.create(target)
                                  : file.attach(request.descriptor, request.path,
                                                [this] { return m_events.cancelRequested(); });
        // Nothing was written, so nothing is said about what the file holds.
        if (!ready) {
            m_session.close();
            const QString reason = file.errorString();
            return ended(
                Status::FileError,
                QString::fromLatin1(messages::uploadFileNotCreated).arg(request.path, reason),
                reason);
        }
        progress.start();
        RecordsRead read;
        try {
            read = m_session.readRecords(file);
        } catch (const serial::LinkAborted&) {
            // Stopped from outside: nothing is said, but the records stay.
            m_session.close();
            return ended(Status::Cancelled, {}, keepRecords());
        }
        switch (read.end) {
        case RecordsRead::End::Complete:
            break;
        case RecordsRead::End::Broken:
        case RecordsRead::End::TooLong: {
            const QString detail = lines({m_session.deviceDetail(),
                                          read.end == RecordsRead::End::TooLong
                                              ? QString::fromLatin1(messages::recordTooLong)
                                              : QString(),
                                          keepRecords()});
            const Result failed =
                ended(Status::CommError, QString::fromLatin1(messages::commError), detail);
            m_session.close();
            return failed;
        }
        case RecordsRead::End::SinkFailed:
            // A write that waited on a full pipe until a stop was asked for.
            if (m_events.cancelRequested()) {
                m_session.close();
                return ended(Status::Cancelled, {}, keepRecords());
            }
            return fileFailed();
        case RecordsRead::End::CountLimit: {
            m_session.close();
            const QString detail = keepRecords();
            progress.end();
            const QString text = file.keptFile().isEmpty()
                                     ? QString::fromLatin1(messages::uploadCountLimit)
                                     : QString::fromLatin1(messages::uploadCountLimitKept)
                                           .arg(file.keptFile(), request.path);
            return ended(Status::CountLimit, text, detail);
        }
        }
        progress.end();
        if (!file.commit())
            return fileFailed();
        m_session.close();
        tell(messages::uploadComplete);
        Result done;
        done.records = int(file.lines());
        return done;
    });
}

} // namespace ops
