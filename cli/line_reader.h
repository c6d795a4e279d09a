#pragma once

// Lines from a pipe or a file, read without ever blocking past a termination
// signal: a pipe left open by its writer, or a named pipe nobody writes into,
// must not hold the run (and the port) for ever.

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

// Reads until `count` lines have come or the input ends; a last line without
// its LF counts. fd is left open.
LinesRead readLines(int fd, int count, const std::function<bool()>& interrupted);

} // namespace cli
