#pragma once

// The whole nightly job for one reader, in one opening of its port: identify,
// unlock a protected reader with its password, read the clock, upload every
// record into a new file, and then, only if all of that succeeded, read the
// reader through again and compare it with the file, clear it straight
// after the end of a pass that matched and check that it is empty, set its
// clock, and lock it again. A reader that was unlocked is locked again on
// every way out, a stop from outside included.
//
// The protocol has no checksum and no "clear up to": a record scanned while
// the file was being made durable would otherwise be erased unseen, and a
// garbled byte stored without a word. What remains is the turnaround of the
// last record request and the clear's own time on the line.

#include "events.h"
#include "file_name.h"
#include "file_ops.h"
#include "outcome.h"
#include "record_format.h"
#include "record_keeper.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QTimeZone>
#include <functional>
#include <optional>

namespace serial {
class ReaderLink;
}

namespace ops {

struct CollectRequest {
    QString device;
    // The file the records go to; a free name beside it is taken when it
    // is there (name-2.txt, ...), and a failed upload keeps what came in
    // "<file>.partial".
    QString file;
    // Else the file is named once the reader has answered: in folder, from
    // the template with its identification for {id} (files::fileNameFrom).
    struct Naming {
        QString folder;
        QString nameTemplate;
        files::NameFields fields; // id comes from the reader
    };
    std::optional<Naming> naming;
    files::RecordFormat format = files::RecordFormat::Window;
    // The CSV's identification column comes from the reader.
    files::CsvContext csv{};
    // A reader that holds no records gets no file; the steps after the
    // upload are made all the same.
    bool skipEmpty = false;
    // The reader's password, for a protected reader: without one such a
    // reader is refused with nothing sent but the opening queries.
    std::optional<QByteArray> password;
    // Where the password came from (a file), for the words of a reader
    // that refuses it.
    QString passwordSource;
    bool clear = false;
    // With clear: the check passes before it. Without, the clear follows
    // the upload's end marker after the file is made durable.
    bool verify = true;
    bool setClock = false;
    // The PC clock; read at the moment it is compared or sent.
    std::function<QDateTime()> now = [] { return QDateTime::currentDateTime(); };
    QTimeZone zone = QTimeZone::systemTimeZone(); // the PC's

    files::Sync sync = files::syncFile;

    // With a keeper the records also go into its database, one transaction
    // after the upload; a clear then waits for the commit, and the check
    // passes compare the reader with what the database read back as well
    // as with the file. A database that fails leaves the reader uncleared.
    KeeperOpener keeper;
    // The file is only the rescue for a database that fails: removed once
    // the database holds its records.
    bool fileIsRescue = false;
};

// What became of the records in the database, where there is one.
struct StoreFacts {
    enum class Outcome {
        None,    // no database, or not reached
        Stored,  // committed, and read back where it was compared
        Failed,  // not stored (or the database could not be opened)
        Unknown, // the commit's answer was lost
    };
    Outcome outcome = Outcome::None;
    QString database;      // as it may be shown
    qint64 newRecords = 0; // stored by this collection: the ones not stored before
    QString reason;        // the failure's, naming the database
    // A mark (cleared, verified) the database did not take, the records
    // stored all the same.
    QString unmarked;
};

// The clock is as read before the upload; records are those the file took.
struct CollectResult : ReaderFacts {
    QByteArray identification;
    std::optional<bool> wasProtected; // as found, before any unlock
    bool passwordGiven = false;       // a protected reader had a password to try
    QString passwordSource;           // as asked

    // The file asked for, and what became of it; file.kept names the
    // partial file a failure left.
    FileFacts upload;
    QString file; // where the records are: the file, or the partial one
    // With clear, file is the rescue name "<file>.partial" (no import takes
    // it) until the reader is found empty; then it takes the free name.
    bool fileHeld = false;
    // The reader held no records, and with skipEmpty no file was made.
    bool skippedEmpty = false;

    StoreFacts store;
    // The rescue file was removed: the database holds its records.
    bool rescueRemoved = false;

    // Reads of the reader through to its end marker, the upload's included.
    int passes = 0;
    // A check pass matched the file, and the clear followed its end marker.
    bool verified = false;
    // When no check pass matched: the record (from 1) that the last one
    // found otherwise than the file holds it, or missing; 0 when it matched
    // but new records had come in once more.
    int differingRecord = 0;

    // The clear command went out on a live line and the reader was not then
    // found holding records (a stop during that check leaves it true).
    bool cleared = false;
    bool clockSet = false;
    std::optional<ReaderClock> clockAfterSet; // the read-back after the set
    bool relocked = false;
    bool relockFailed = false; // an unlocked reader could not be locked again

    // The port opened and not one byte answered the identification: an
    // empty cradle. A garbled answer, or one cut short or too slow
    // (CommError at Identify), is a reader, and a failure.
    bool absent() const { return status == Status::NotConnected && step == Step::Identify; }
    // A reader began to answer the identification and did not finish.
    bool identificationCutShort() const {
        return status == Status::CommError && step == Step::Identify;
    }
};

// Check passes made at most before a clear is given up.
inline constexpr int kCheckPasses = 3;

// Runs the job on link; events sees the progress. A stop (ReaderLink::abort)
// ends it as Cancelled, after the reader's password is put back.
CollectResult collect(serial::ReaderLink& link, Events& events, const CollectRequest& request);

} // namespace ops
