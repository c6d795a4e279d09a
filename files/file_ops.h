#pragma once

// The few file-system calls that make an upload file durable and keep an
// existing file whole, one implementation per platform. Every call gives the
// system's reason on failure and never blocks on anything but the disk.

#include <QString>

#include <functional>

namespace files {

// What a call left behind: empty when it worked.
struct Outcome {
    QString error;       // the system's words
    bool exists = false; // the failure was that the name is taken

    bool ok() const { return error.isEmpty(); }
};

// How an open file's data is made durable; the system's sync by default.
// Tests put in one that fails.
using Sync = std::function<Outcome(int fd)>;
Outcome syncFile(int fd);

// Creates a new file that no other program has open, with mode 0644 less
// the process's umask (on Windows the folder's access). Never follows a
// link at the name.
Outcome createNew(const QString& path, int& fd);
// Gives fd the mode (and, where allowed, the owner) of the file at model.
void copyAccess(int fd, const QString& model);
// Writes every byte, or says why not; what did go out stays written.
// interrupted is asked while the write has to wait (a full pipe).
Outcome writeAll(int fd, const char* data, qsizetype size,
                 const std::function<bool()>& interrupted = {});
Outcome truncate(int fd, qint64 size);
Outcome closeFile(int fd);
Outcome remove(const QString& path);

// Moves a file to a name, replacing what is there in one step.
Outcome renameReplacing(const QString& from, const QString& to);
// Moves a file to a name only if the name is free (exists set when taken).
Outcome renameNoReplace(const QString& from, const QString& to);
// Makes the names in a folder durable (a rename into it, a new file).
Outcome syncFolder(const QString& folder);

// The system's words for an error number.
QString reason(int error);

// What is at a name, found without opening it: a device or a pipe is never
// opened just to be refused. A name on Windows that names a device in every
// folder (CON, COM1, ...) is Other.
struct Entry {
    enum class Kind { Missing, PlainFile, Other };
    Kind kind = Kind::Missing;
    QString error; // the system could not say (the system's words)
};
Entry entryAt(const QString& path);

// Whether a file name is longer than the folder's file system takes.
bool nameTooLong(const QString& folder, const QString& name);

// Why no new file can be made in folder (the system's words), or an empty
// text when one can.
QString folderRefusal(const QString& folder);

} // namespace files
