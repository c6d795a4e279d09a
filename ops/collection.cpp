#include "collection.h"

#include "opening.h"
#include "password_rule.h"
#include "pc_clock.h"
#include "reader_link.h"
#include "record_check.h"
#include "records_end.h"
#include "session.h"
#include "stored_check.h"
#include "upload_file.h"
#include "upload_target.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace ops {

namespace {
constexpr char kNoPassword[] = "     ";

// The upload's records go into the file, and are kept for the database.
class KeptUpload final : public RecordSink {
public:
    KeptUpload(RecordSink& file, QList<QByteArray>& held) : m_file(file), m_held(held) {}
    bool write(const QByteArray& record) override {
        if (!m_file.write(record))
            return false;
        m_held.append(record);
        return true;
    }

private:
    RecordSink& m_file;
    QList<QByteArray>& m_held;
};

// The step as the database keeps a failure's.
QString stepName(Step step) {
    switch (step) {
    case Step::Open:
        return QStringLiteral("open");
    case Step::Identify:
    case Step::Protection:
        return QStringLiteral("identify");
    case Step::Unlock:
        return QStringLiteral("unlock");
    case Step::Clock:
        return QStringLiteral("clock");
    case Step::Verify:
        return QStringLiteral("verify");
    case Step::Clear:
        return QStringLiteral("clear");
    case Step::CheckEmpty:
        return QStringLiteral("check-empty");
    case Step::SetClock:
        return QStringLiteral("set-clock");
    case Step::Relock:
        return QStringLiteral("relock");
    case Step::Store:
        return QStringLiteral("store");
    default:
        return QStringLiteral("upload");
    }
}

// A check pass against the file and, with a database, what it committed.
class BothChecks final : public RecordSink {
public:
    BothChecks(RecordCheck& file, StoredCheck* stored) : m_file(file), m_stored(stored) {}
    bool write(const QByteArray& record) override {
        const bool inFile = m_file.write(record);
        const bool inStore = !m_stored || m_stored->write(record);
        return inFile && inStore;
    }

private:
    RecordCheck& m_file;
    StoredCheck* m_stored;
};

class CollectionRun {
public:
    CollectionRun(serial::ReaderLink& link, Events& events, const CollectRequest& request)
        : m_request(request), m_session(link, events, request.now, request.zone) {}

    CollectResult run() {
        m_result.device = m_request.device;
        m_result.upload.path = m_request.file;
        m_result.passwordGiven = m_request.password.has_value();
        m_result.passwordSource = m_request.passwordSource;
        m_startedUtc = m_request.now().toUTC();
        try {
            steps();
        } catch (const serial::LinkAborted&) {
            m_result.status = Status::Cancelled;
            keepRecords();
        }
        relock();
        m_session.close();
        // A night that failed before its records were stored is kept too;
        // an empty cradle is no collection.
        if (m_keeper && !m_result.ok() && !m_result.absent() &&
            m_result.store.outcome == StoreFacts::Outcome::None)
            m_keeper->recordFailure(keeperStart(), stepName(m_result.step),
                                    QString::fromLatin1(statusName(m_result.status)));
        removeRescue();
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
        // The database first: one that cannot be reached leaves the reader
        // untouched.
        if (m_request.keeper && !openKeeper())
            return;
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
        // Into the database before any clear; without the check passes the
        // clear follows the commit, once what was committed read back as
        // what the reader gave.
        if (m_keeper && !store(m_held, m_request.clear))
            return;
        if (m_request.clear && !(m_request.verify ? checkThenClear() : clear()))
            return;
        if (m_request.clear && m_keeper)
            marked(m_keeper->markCleared());
        if (m_request.clear && !m_request.fileIsRescue && !release())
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
        m_held.clear();
        KeptUpload kept(*m_file, m_held);
        const RecordsRead read = m_session.readRecords(kept);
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
                if (!m_result.skippedEmpty) {
                    if (m_keeper && !store(m_held, true))
                        return false;
                    continue;
                }
                m_result.verified = true;
                const bool cleared = clear();
                dropEmpty();
                return cleared;
            }
            if (!check)
                check.emplace(m_result.file, m_result.records, options);
            if (!check->startPass())
                return checkFileFailed(*check);
            if (m_stored)
                m_stored->startPass();
            BothChecks both(*check, m_stored ? &*m_stored : nullptr);
            m_session.startUpload();
            const RecordsRead read = m_session.readRecords(both);
            ++m_result.passes;
            if (read.end == RecordsEnd::Complete && check->matched() &&
                (!m_stored || m_stored->matched())) {
                m_result.verified = true;
                if (m_keeper)
                    marked(m_keeper->markVerified());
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
            // Records beyond the stored ones that two passes read alike go
            // into the database before any clear; the next pass is compared
            // with what it then holds.
            if (m_stored) {
                if (m_result.differingRecord == 0)
                    m_result.differingRecord = m_stored->differingRecord();
                if (const QList<QByteArray> more = m_stored->settle();
                    !more.isEmpty() && !store(more, true))
                    return false;
            }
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

    bool openKeeper() {
        KeeperOpened opened = m_request.keeper();
        m_keeper = std::move(opened.keeper);
        if (m_keeper) {
            m_result.store.database = m_keeper->shown();
            return true;
        }
        m_result.step = Step::Store;
        m_result.store.outcome = StoreFacts::Outcome::Failed;
        m_result.store.reason = opened.reason;
        fail(Status::FileError);
        return false;
    }

    KeeperStart keeperStart() const {
        return {m_request.device, m_result.identification, m_startedUtc,
                m_result.clock ? m_result.clock->driftSeconds : std::nullopt};
    }

    // One transaction with everything the reader holds; with compare, what
    // the database then holds for it is read back, and it is that the check
    // passes compare the reader with.
    bool store(const QList<QByteArray>& held, bool compare) {
        const Step was = m_result.step;
        m_result.step = Step::Store;
        const KeeperStart start = keeperStart();
        if (const QString why = m_keeper->begin(start); !why.isEmpty())
            return storeFailed(start, why, false);
        const KeeperAdded added = m_keeper->add(held, m_request.now().toUTC());
        if (!added.ok) {
            m_keeper->rollback();
            return storeFailed(start, added.reason, false);
        }
        const KeeperCommit committed = m_keeper->commit();
        if (committed.result != KeeperCommit::Result::Committed)
            return storeFailed(start, committed.reason,
                               committed.result == KeeperCommit::Result::Unknown);
        m_result.store.outcome = StoreFacts::Outcome::Stored;
        m_result.store.newRecords += committed.added;
        if (compare) {
            const KeeperReadBack back = m_keeper->readBack();
            if (!back.ok)
                return storeFailed(start, back.reason, false);
            if (back.records != held)
                return storeFailed(start,
                                   QStringLiteral("%1: what it holds for the reader differs from "
                                                  "what the reader gave")
                                       .arg(m_keeper->shown()),
                                   false);
            if (m_stored)
                m_stored->stored(back.records);
            else
                m_stored.emplace(back.records);
        }
        m_result.step = was;
        return true;
    }

    bool storeFailed(const KeeperStart& start, const QString& reason, bool unknown) {
        m_result.store.outcome =
            unknown ? StoreFacts::Outcome::Unknown : StoreFacts::Outcome::Failed;
        m_result.store.reason = reason;
        // Kept for "which night failed" where the database still takes it.
        m_keeper->recordFailure(start, QStringLiteral("store"), reason);
        fail(Status::FileError);
        return false;
    }

    // A mark the database did not take leaves its records as they are.
    void marked(const QString& problem) {
        if (!problem.isEmpty() && m_result.store.unmarked.isEmpty())
            m_result.store.unmarked = problem;
    }

    // The rescue file is not needed once the database holds its records.
    void removeRescue() {
        if (!m_request.fileIsRescue || m_result.store.outcome != StoreFacts::Outcome::Stored ||
            m_result.file.isEmpty())
            return;
        if (!QFile::remove(m_result.file))
            return;
        m_result.file.clear();
        m_result.fileHeld = false;
        m_result.rescueRemoved = true;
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
    QDateTime m_startedUtc;
    std::unique_ptr<RecordKeeper> m_keeper;
    QList<QByteArray> m_held;            // the upload's records, for the database
    std::optional<StoredCheck> m_stored; // what the database committed, for the check
};

} // namespace

CollectResult collect(serial::ReaderLink& link, Events& events, const CollectRequest& request) {
    CollectionRun collection(link, events, request);
    return collection.run();
}

} // namespace ops
