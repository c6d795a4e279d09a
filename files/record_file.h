#pragma once

// The upload file: one record line per record, in the order received, each
// handed to the operating system as soon as it is complete.
//
// A file is written under a temporary name in its own folder and takes its
// name only once every line is written and synced, so an existing file
// stays exactly as it was until the upload has succeeded. An upload that
// fails keeps what it received: under the file's name when nothing was
// there, else beside it (keptFile()).

#include "file_ops.h"
#include "target_check.h"

#include <QByteArray>
#include <QString>
#include <functional>
#include <memory>

namespace files {

class LineFormat;

class RecordFile {
public:
    struct Options {
        // How the file is made durable: the system's sync unless a test says.
        Sync sync = syncFile;
        // How each record becomes a line; the window's lines when unset.
        std::shared_ptr<LineFormat> format;
        // Success replaces the file at the target; else the records take the
        // first free name of "name.txt", "name-2.txt", ... (finalFile()).
        bool replace = true;
        // A failed upload's records take the target's name when it is free;
        // else they go beside it as "<name>.partial" in any case.
        bool keepUnderName = true;
        // Success gives the file the first free "<name>.partial" instead,
        // a name no import takes, until release() gives it the target's.
        bool heldBack = false;
    };

    explicit RecordFile(Sync sync = syncFile);
    explicit RecordFile(Options options);
    // An upload neither committed nor abandoned is abandoned.
    ~RecordFile() { abandon(); }
    RecordFile(const RecordFile&) = delete;
    RecordFile& operator=(const RecordFile&) = delete;

    // Starts a new version of the target's file beside it. A target that is
    // not a plain file is refused without being opened (refused()).
    bool create(const Target& target);
    // Writes to an already open descriptor instead (standard output, a
    // pipe), which stays open afterwards; name only names it. interrupted is
    // asked while a write waits for room.
    bool attach(int descriptor, const QString& name, std::function<bool()> interrupted);
    // Starts a new version of a file this format wrote, holding its lines,
    // for records to be added after them; commit() puts it in place of the
    // file (Options::replace). The lines come from `from` instead when given,
    // and at most `records` of them when not negative. False when the file
    // does not read back as whole lines of the format.
    bool extend(const Target& target, const QString& from = {}, qint64 records = -1);

    // Writes one whole record line, or on failure nothing: a line cut short
    // by a full disk is taken back, so the file ends with a whole line. A
    // record the format cannot hold in one line is refused
    // (recordBreaksLine()).
    bool writeRecord(const QByteArray& record);
    qint64 lines() const { return m_lines; }
    bool recordBreaksLine() const { return m_recordBreaksLine; }

    // Syncs the new version and checks its lines under its hidden name
    // (temporaryFile()), which it keeps; a commit() after it only puts it
    // in place. False when that failed; nothing is kept.
    bool finish();
    QString temporaryFile() const { return m_temporary; }
    // Success: syncs the new version and puts it in place of the file, in
    // one step. False when any of that failed; the records are then kept as
    // abandon() keeps them.
    bool commit();
    // Gives a file that a commit() held back (Options::heldBack) the first
    // free name of "name.txt", "name-2.txt", ... for file, never one that is
    // there; taken names it. On failure the file stays where it was.
    static Outcome release(const QString& held, const QString& file, QString& taken);
    // Failure: syncs what was received and keeps it (see keptFile()). False
    // when that failed too (errorString()). Does nothing a second time.
    bool abandon();
    // Gives up a new version from extend(): the file stays as it was and
    // nothing is kept.
    void discard();

    // Where the records are after abandon() when not under the name asked
    // for (an existing file there was left as it was); empty otherwise.
    QString keptFile() const { return m_kept; }
    // Where the records are after a successful commit().
    QString finalFile() const { return m_final; }
    // The system's reason for the last failure; none for a target that is
    // not a plain file.
    QString errorString() const { return m_error; }
    // Why create() refused the target; Refusal::None for any other failure.
    Refusal refused() const { return m_refused; }

private:
    bool fail(const Outcome& outcome);
    bool refuse(const Target& target);
    bool closeTemporary();
    bool keep();
    bool syncNames();

    bool startTemporary(const Target& target);
    bool writeHeader();
    bool linesCheckOut();
    bool takeFreeName();
    bool takeRescueName();

    Options m_options;
    Target m_target;
    QString m_temporary;
    int m_fd = -1;
    bool m_ownsFd = false;
    std::function<bool()> m_interrupted;
    qint64 m_size = 0;
    qint64 m_lines = 0;
    qint64 m_formatLines = 0; // as the format counts them, header included
    QString m_kept;
    QString m_final;
    QString m_error;
    Refusal m_refused = Refusal::None;
    bool m_recordBreaksLine = false;
    bool m_finished = false; // synced, closed and its lines checked
};

} // namespace files
