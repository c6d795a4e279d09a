#include "operations.h"

#include "reader_link.h"
#include "record_format.h"
#include "records_end.h"
#include "upload_file.h"
#include "upload_target.h"

namespace ops {

namespace {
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

Outcome Operations::upload(const UploadRequest& request) {
    return run(Operation::Upload, [&](Outcome& outcome) {
        if (!checkPort(outcome, request.port))
            return;
        FileFacts& facts = outcome.file;
        facts.path = request.path;
        const bool toFile = request.descriptor < 0;
        const UploadTarget target = toFile ? checkUploadTarget(request.path) : UploadTarget{};
        // Refused before the reader is contacted: nothing is sent for a file
        // that cannot be written.
        if (toFile && !target.ok()) {
            facts.problem = FileFacts::Problem::Refused;
            facts.reason = target.refusal;
            fail(outcome, Status::FileError, Step::Upload);
            return;
        }
        if (!openReader(outcome, request.port, Refusing::Protected))
            return;
        m_session.startUpload();

        UploadFile::Options options;
        options.sync = request.sync;
        files::CsvContext csv = request.csv;
        csv.identification = QString::fromLatin1(outcome.identification->text);
        options.format = makeLineFormat(request.format, csv);
        UploadFile file(options);
        ShownProgress progress(m_events);
        // What the file holds and where, at every way out.
        const auto settle = [&] {
            outcome.records = int(file.lines());
            facts.kept = file.keptFile();
        };
        // A failure that is not the file's: whatever keeping the records ran
        // into is told as well.
        const auto keepRecords = [&] {
            facts.cutShort = true;
            facts.keepFailed = !file.abandon();
            if (facts.keepFailed)
                facts.keepReason = file.errorString();
            settle();
        };
        const auto fileFailed = [&] {
            m_session.close();
            file.abandon();
            progress.end();
            if (file.recordBreaksLine()) {
                facts.problem = FileFacts::Problem::RecordBreaksLine;
                facts.record = int(file.lines()) + 1;
            } else {
                facts.problem = FileFacts::Problem::NotWritten;
            }
            facts.reason = file.errorString();
            settle();
            fail(outcome, Status::FileError, Step::Upload);
        };
        const auto stopped = [&] {
            // Stopped from outside: nothing is told, but the records stay.
            m_session.close();
            keepRecords();
            outcome.status = Status::Cancelled;
            outcome.step = Step::Upload;
        };
        const bool ready = toFile ? file.create(target)
                                  : file.attach(request.descriptor, request.path,
                                                [this] { return m_session.stopRequested(); });
        // Nothing was written, so nothing is told about what the file holds.
        if (!ready) {
            m_session.close();
            facts.problem = FileFacts::Problem::NotCreated;
            facts.reason = file.errorString();
            settle();
            fail(outcome, Status::FileError, Step::Upload);
            return;
        }
        progress.start();
        RecordsRead read;
        try {
            read = m_session.readRecords(file);
        } catch (const serial::LinkAborted&) {
            return stopped();
        }
        outcome.recordsEnd = read.end;
        switch (read.end) {
        case RecordsEnd::Complete:
            break;
        case RecordsEnd::Broken:
        case RecordsEnd::TooLong:
            keepRecords();
            fail(outcome, statusOf(read.end), Step::Upload);
            m_session.close();
            return;
        case RecordsEnd::SinkFailed:
            // A write that waited on a full pipe until a stop was asked for.
            if (m_session.stopRequested())
                return stopped();
            return fileFailed();
        case RecordsEnd::CountLimit:
            m_session.close();
            keepRecords();
            progress.end();
            fail(outcome, statusOf(read.end), Step::Upload);
            return;
        }
        progress.end();
        if (!file.commit())
            return fileFailed();
        m_session.close();
        outcome.records = int(file.lines());
        m_events.report(outcome);
    });
}

} // namespace ops
