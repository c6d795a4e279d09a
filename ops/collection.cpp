#include "collection.h"

#include "opening.h"
#include "password_rule.h"
#include "pc_clock.h"
#include "reader_link.h"
#include "record_check.h"
#include "records_end.h"
#include "session.h"
#include "upload_file.h"
#include "upload_target.h"

#include <QDir>
#include <QFileInfo>

namespace ops {

namespace {
constexpr char kNoPassword[] = "     ";

class CollectionRun {
public:
    CollectionRun(serial::ReaderLink& link, Events& events, const CollectRequest& request)
        : m_request(request), m_session(link, events, request.now, request.zone) {}

    CollectResult run() {
        m_result.device = m_request.device;
        m_result.upload.path = m_request.file;
        m_result.passwordGiven = m_request.password.has_value();
        m_result.passwordSource = m_request.passwordSource;
        try {
            steps();
        } catch (const serial::LinkAborted&) {
            m_result.status = Status::Cancelled;
            keepRecords();
        }
        relock();
        m_session.close();
        return m_result;
    }

private:
    void fail(Status status) { m_result.status = status; }

    void steps() {
        // Refused before the port is opened: the unlock would send it cut,
        // or with a byte that ends the frame early.
        if (m_request.password &&
            passwordProblem(QString::fromLatin1(*m_request.password)) != PasswordProblem::None) {
            m_result.step = Step::Unlock;
            return fail(Status::InvalidInput);
        }
        // Not one byte is an empty cradle; an answer begun and not finished
        // is a reader that fails.
        const Opened opened = openToReader(m_session, m_result, m_request.device, Looking::InCradle,
                                           StepNoted::AsItBegins);
        if (opened.found)
            m_result.identification = opened.found->text;
        if (!opened.ready)
            return;
        nameFile();
        m_result.wasProtected = m_session.readerProtected();
        if (*m_result.wasProtected && !unlock())
            return;
        m_result.step = Step::Clock;
        // A clock that cannot be read is said, but the records still come:
        // they are what the night is for.
        m_result.clock = m_session.readClock();
        if (!upload())
            return;
        if (m_request.clear && !(m_request.verify ? checkThenClear() : clear()))
            return;
        if (m_request.clear && !release())
            return;
        if (m_request.setClock)
            setClock();
        if (m_result.ok())
            m_result.step = Step::None;
    }

    // The file's name, once the reader has said who it is.
    void nameFile() {
        if (!m_request.naming)
            return;
        files::NameFields fields = m_request.naming->fields;
        fields.id = m_result.identification;
        m_result.upload.path =
            QDir(m_request.naming->folder)
                .filePath(files::fileNameFrom(m_request.naming->nameTemplate, fields));
    }

    bool unlock() {
        m_result.step = Step::Unlock;
        if (!m_request.password) {
            fail(Status::Protected);
            return false;
        }
        // From here on the reader may be without its password: it is locked
        // again whatever happens.
        m_unlockSent = true;
        const PasswordChange unlocked =
            m_session.changePassword(*m_request.password, kNoPassword, true);
        if (unlocked.taken)
            return true;
        // Refused only when the reader read back as still protected; no
        // answer says nothing of the password.
        fail(unlocked.kept ? Status::Protected : Status::CommError);
        return false;
    }

    bool upload() {
        m_result.step = Step::Upload;
        if (!readIntoFile())
            return false;
        dropEmpty();
        return true;
    }

    // The reader read through into a new file, committed when the records
    // came whole. An empty reader with skipEmpty leaves the file uncommitted
    // for dropEmpty(), so that a clear can follow the end marker at once.
    bool readIntoFile() {
        FileFacts& facts = m_result.upload;
        m_result.skippedEmpty = false;
        const UploadTarget target = checkFreeUploadName(facts.path);
        if (!target.ok()) {
            facts.problem = FileFacts::Problem::Refused;
            facts.reason = target.refusal;
            fail(Status::FileError);
            return false;
        }
        m_session.startUpload();
        UploadFile::Options options;
        options.sync = m_request.sync;
        files::CsvContext csv = m_request.csv;
        csv.identification = QString::fromLatin1(m_result.identification);
        options.format = makeLineFormat(m_request.format, csv);
        options.replace = false;
        options.keepUnderName = false;
        // Until the reader is found empty its records are still in it, and
        // come again in the next night's file: no import may take them.
        options.heldBack = m_request.clear;
        m_importName = target.file;
        m_file.emplace(options);
        m_format = options.format;
        if (!m_file->create(target)) {
            facts.problem = FileFacts::Problem::NotCreated;
            facts.reason = m_file->errorString();
            m_file.reset();
            fail(Status::FileError);
            return false;
        }
        const RecordsRead read = m_session.readRecords(*m_file);
        ++m_result.passes;
        m_result.recordsEnd = read.end;
        m_result.records = int(m_file->lines());
        switch (read.end) {
        case RecordsEnd::Complete:
            m_result.skippedEmpty = m_request.skipEmpty && m_result.records == 0;
            if (m_result.skippedEmpty)
                return true;
            if (m_file->commit()) {
                m_result.file = m_file->finalFile();
                m_result.fileHeld = m_request.clear;
                m_file.reset();
                return true;
            }
            facts.problem = FileFacts::Problem::NotWritten;
            facts.reason = m_file->errorString();
            fail(Status::FileError);
            break;
        case RecordsEnd::Broken:
        case RecordsEnd::TooLong:
            fail(statusOf(read.end));
            break;
        case RecordsEnd::SinkFailed:
            if (m_session.stopRequested())
                throw serial::LinkAborted{};
            if (m_file->recordBreaksLine()) {
                facts.problem = FileFacts::Problem::RecordBreaksLine;
                facts.record = m_result.records + 1;
            } else {
                facts.problem = FileFacts::Problem::NotWritten;
            }
            facts.reason = m_file->errorString();
            fail(statusOf(read.end));
            break;
        case RecordsEnd::CountLimit:
            fail(statusOf(read.end));
            break;
        }
        keepRecords();
        return false;
    }

    // No file for a reader that held nothing.
    void dropEmpty() {
        if (m_result.skippedEmpty && m_file) {
            m_file->discard();
            m_file.reset();
        }
    }

    // The records received so far, in "<file>.partial" (or wherever they
    // could be kept).
    void keepRecords() {
        if (m_result.skippedEmpty)
            return dropEmpty();
        if (!m_file)
            return;
        FileFacts& facts = m_result.upload;
        facts.cutShort = true;
        facts.keepFailed = !m_file->abandon();
        if (facts.keepFailed)
            facts.keepReason = m_file->errorString();
        m_result.records = int(m_file->lines());
        m_result.file = facts.kept = m_file->keptFile();
        m_file.reset();
    }

    // The reader read through again and compared with the file; records
    // beyond its last join it once a following pass read them back the
    // same, and the pass is made again. The clear goes out straight after
    // the end marker of a pass that matched, with nothing done on the disk
    // in between.
    bool checkThenClear() {
        UploadFile::Options options;
        options.sync = m_request.sync;
        options.format = m_format;
        options.replace = true; // the new version replaces this run's own file
        options.keepUnderName = false;
        std::optional<RecordCheck> check;
        for (int pass = 0; pass < kCheckPasses; ++pass) {
            m_result.step = Step::Verify;
            // No file to compare with: the pass reads into a new one, and a
            // reader still empty is cleared straight after its end marker.
            if (m_result.skippedEmpty) {
                if (!readIntoFile())
                    return false;
                if (!m_result.skippedEmpty)
                    continue;
                m_result.verified = true;
                const bool cleared = clear();
                dropEmpty();
                return cleared;
            }
            if (!check)
                check.emplace(m_result.file, m_result.records, options);
            if (!check->startPass())
                return checkFileFailed(*check);
            m_session.startUpload();
            const RecordsRead read = m_session.readRecords(*check);
            ++m_result.passes;
            if (read.end == RecordsEnd::Complete && check->matched()) {
                m_result.verified = true;
                m_result.differingRecord = 0;
                bool cleared = false;
                try {
                    cleared = clear();
                } catch (const serial::LinkAborted&) {
                    // The clear may have gone out: the records the pass read
                    // back the same are put into the file all the same.
                    putMatched(*check);
                    throw;
                }
                const bool put = putMatched(*check);
                if (!put && cleared)
                    return checkFileFailed(*check);
                return cleared;
            }
            switch (read.end) {
            case RecordsEnd::Complete:
                break;
            case RecordsEnd::Broken:
            case RecordsEnd::TooLong:
                m_result.recordsEnd = read.end;
                fail(statusOf(read.end));
                return false;
            case RecordsEnd::CountLimit:
                fail(statusOf(read.end));
                return false;
            case RecordsEnd::SinkFailed: // a record differed, or the file failed
                break;
            }
            if (!check->settle())
                return checkFileFailed(*check);
            m_result.records = int(check->records());
            m_result.differingRecord = check->differingRecord();
        }
        fail(Status::CommError);
        return false;
    }

    bool putMatched(RecordCheck& check) {
        const bool put = check.putMatched();
        m_result.records = int(check.records());
        return put;
    }

    bool checkFileFailed(const RecordCheck& check) {
        m_result.upload.problem =
            check.fileGone() ? FileFacts::Problem::Gone : FileFacts::Problem::NotWritten;
        m_result.upload.reason = check.errorString();
        fail(Status::FileError);
        return false;
    }

    // Once the reader is found empty, the held file takes the name an
    // import looks for, never over a file that is there.
    bool release() {
        if (!m_result.fileHeld)
            return true;
        QString taken;
        const files::Outcome named = files::RecordFile::release(m_result.file, m_importName, taken);
        if (!taken.isEmpty()) {
            m_result.file = taken;
            m_result.fileHeld = false;
        }
        if (named.ok())
            return true;
        FileFacts& facts = m_result.upload;
        facts.problem = !taken.isEmpty()                   ? FileFacts::Problem::NotWritten
                        : QFileInfo::exists(m_result.file) ? FileFacts::Problem::NotNamed
                                                           : FileFacts::Problem::Gone;
        facts.reason = named.error;
        m_result.step = Step::Upload;
        fail(Status::FileError);
        return false;
    }

    // Straight after an end marker, in the same opening: the reader is then
    // checked to hold nothing.
    bool clear() {
        m_result.step = Step::Clear;
        m_session.clearRecords();
        // Out on a live line: unless the reader is then found holding
        // records, it was cleared and its records are in the file; a stop
        // during the check does not undo that.
        m_result.cleared = !m_session.lineLost();
        m_result.step = Step::CheckEmpty;
        if (m_result.cleared && m_session.holdsNoRecords())
            return true;
        m_result.cleared = false;
        fail(Status::CommError);
        return false;
    }

    void setClock() {
        m_result.step = Step::SetClock;
        m_session.setClock(pcClockText(m_request.now()).toLatin1());
        m_session.sleepMs(100);
        m_result.clockAfterSet = m_session.readClock();
        if (const Status status = clockStatus(m_result.clockAfterSet); status != Status::Done) {
            fail(status);
            return;
        }
        m_result.clockSet = true;
    }

    // The one exchange still made after a failure or a stop: a reader that
    // was unlocked gets its password back, and it is read back. A stop that
    // comes meanwhile waits until it is through.
    void relock() {
        if (!m_unlockSent)
            return;
        bool locked = false;
        {
            const auto shield = m_session.shield();
            // A line that went away takes no password; said below.
            if (m_session.isOpen() && !m_session.lineLost())
                locked = m_session.changePassword(kNoPassword, *m_request.password, false).taken;
        }
        m_result.relocked = locked;
        m_result.relockFailed = !locked;
        // A stop that waited for the password is still a stop: the run ends
        // as stopped, with the reader as the facts say.
        if (m_result.ok() && m_session.stopRequested()) {
            m_result.status = Status::Cancelled;
            m_result.step = Step::Relock;
        }
        if (locked)
            return;
        // A failure or stop before keeps its step; the reader left open is
        // told by relockFailed.
        if (m_result.ok()) {
            m_result.step = Step::Relock;
            fail(Status::CommError);
        }
    }

    const CollectRequest& m_request;
    Session m_session;
    CollectResult m_result;
    std::optional<UploadFile> m_file;
    std::shared_ptr<files::LineFormat> m_format; // the file's, for the check
    QString m_importName;                        // the free name checked before the upload
    bool m_unlockSent = false;
};

} // namespace

CollectResult collect(serial::ReaderLink& link, Events& events, const CollectRequest& request) {
    CollectionRun collection(link, events, request);
    return collection.run();
}

} // namespace ops
