#pragma once

// Lines from a pipe or a file, read without ever blocking past a termination
// signal: a pipe left open by its writer, or a named pipe nobody writes into,
// must not hold the run (and the port) for ever; and what the standard
// streams are. One file per platform behind this header.

#include <QByteArray>
#include <QList>
#include <QString>
#include <functional>

namespace cli {

struct LinesRead {
    QList<QByteArray> lines; // without their LF; at most as many as asked for
    bool interrupted = false;
    QString error; // the system's reason for a read that failed
};

// The standard streams by their descriptors.
inline constexpr int kStandardInput = 0;
inline constexpr int kStandardOutput = 1;
inline constexpr int kStandardError = 2;

// Reads until `count` lines have come or the input ends; a last line without
// its LF counts. fd is left open.
LinesRead readLines(int fd, int count, const std::function<bool()>& interrupted);

// The same from the file `name`, which must be a plain file or a pipe
// (error "not a regular file or a pipe" otherwise); opened without waiting
// for a writer.
LinesRead readLinesFromFile(const QString& name, int count,
                            const std::function<bool()>& interrupted);

// Whether fd is a terminal (a console on Windows).
bool isTerminal(int fd);
// How many columns the terminal (console window) at fd shows; 0 when it
// cannot say.
int terminalColumns(int fd);
// Whether path names the file that the open descriptor fd is, whatever the
// name (/dev/stdout, /proc/self/fd/1, the file a shell redirected to).
bool sameFileAs(const QString& path, int fd);

} // namespace cli
