#pragma once

// What a step read and how an operation ended, as facts: a status, the step
// that failed, and what was found on the way. No text: each front end words
// these in its own way (the window with its fixed messages, the command line
// with its lines and JSON).

#include "reader_clock.h"
#include "reader_link.h"
#include "status.h"

#include <QByteArray>
#include <QString>
#include <optional>

namespace ops {

// The reader's answer to the identify command.
struct Identification {
    bool answered = false; // the reply ended with its CR, or filled its length
    // A byte of the reply came, in time or just after: without answered, a
    // reader began to answer and did not finish (cut short, or too slow).
    // Not one byte is an empty cradle.
    bool heard = false;
    QByteArray text;     // as it came, also when cut short
    QByteArray typeCode; // character 17, or empty
    bool passwordFacility = true;
};

// The protection query's answer: nothing when no answer came.
using Protection = std::optional<bool>;

// A password change, as its read-back and, where that cannot tell, its proof
// show it. The reader says nothing to the password command itself.
struct PasswordChange {
    Protection protection; // as read back last
    // Proved: the reader has the password asked for (a blank one for none).
    bool taken = false;
    // The reader answered, and did not take the change: the current password
    // given was not the reader's, and it kept the password it had.
    bool kept = false;
    // The proof unlocked the reader and it did not read back as locked again:
    // it may be left without a password.
    bool leftUnlocked = false;
    // The answers contradict the exchange, or the proof's unlock went
    // unanswered: the new password may be in force, or the old one.
    bool unknown = false;
};

// Why an upload's reading of records ended.
enum class RecordsEnd {
    Complete,   // the end marker came
    Broken,     // a reply ran out of time before its third character
    TooLong,    // a reply went past the 500 characters a record can have
    SinkFailed, // the file could not keep a record
    CountLimit, // more records came than a reader can hold
};

struct RecordsRead {
    RecordsEnd end = RecordsEnd::Complete;
    int records = 0; // records the sink kept
};

enum class Operation {
    Identify,
    Password,
    ReadClock,
    SetClock,
    Parameters,
    Clear,
    Upload,
    Collect,
    Probe,
};

// Where an operation stopped.
enum class Step {
    None,
    PortCheck,  // no port chosen
    Input,      // a value refused before anything was opened
    Confirm,    // the operator was asked and declined (or cancelled an entry)
    Open,       // the port
    Identify,   // the reader's identification
    Protection, // the protection query: a protected reader refused
    Unlock,     // a collection's unlock with the reader's password
    Password,   // the password change
    Clock,      // reading the clock
    Parameters, // the format and record limit
    Upload,     // the records, and the file they go to
    Clear,      // the clear command
    Verify,     // the reader read through again and compared with the file
    CheckEmpty, // the reader read back as empty after the clear
    SetClock,   // the clock set and its read-back
    Store,      // the records into the database, its commit and read-back
    Relock,     // the password put back after a collection or a password's proof
};

// A value the reader cannot take.
enum class Invalid {
    None,
    RecordLength,
    MaxRecords,
    PasswordNotPlain,
    PasswordTooLong, // more than the reader's five characters: refused, never cut
    NoPasswordFacility,
    PasswordsDiffer, // the new password typed again is another one
};

// What became of the upload file.
struct FileFacts {
    enum class Problem {
        None,
        Refused,    // the target check refused it before the reader was asked
        NotCreated, // it could not be created
        NotWritten, // a write, sync or the commit failed
        // A record holds a line break that the format cannot hold in one
        // line (`record` says which).
        RecordBreaksLine,
        // A collection's file was moved or removed while it was checked or
        // before it took its name.
        Gone,
        // A collection's file could not take its name once its reader was
        // cleared.
        NotNamed,
    };
    QString path; // the file asked for
    Problem problem = Problem::None;
    QString reason; // the system's words for the problem
    int record = 0; // RecordBreaksLine: the record, from 1
    // Where the records are when that is not `path`: a partial file, or the
    // free name a collection took; empty when they are where asked or none.
    QString kept;
    // The upload ended before its end marker, or its file failed: what had
    // come was kept aside (in `kept`, or nowhere when nothing had come).
    bool cutShort = false;
    // The records could not be kept either; keepReason says why.
    bool keepFailed = false;
    QString keepReason;
};

// How any work on one reader ended and what it found of the port and the
// reader on the way: what an operation's Outcome and a collection's
// CollectResult share, and what the front ends word alike for both.
struct ReaderFacts {
    Status status = Status::Done;
    Step step = Step::None; // the failed step; None when done

    QString device; // as given
    QString opened; // the path opened, where the link got that far
    std::optional<serial::OpenFailure> openFailure;

    std::optional<ReaderClock> clock; // as read
    // How reading the records ended, where they were read; and how many
    // the file took.
    std::optional<RecordsEnd> recordsEnd;
    int records = 0;

    bool ok() const { return status == Status::Done; }
};

struct Outcome : ReaderFacts {
    Operation operation = Operation::Identify;
    Invalid invalid = Invalid::None;

    std::optional<Identification> identification;
    Protection protection; // identify: as read; password: read back
    std::optional<PasswordChange> password;
    FileFacts file;
};

} // namespace ops
