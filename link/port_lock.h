#pragma once

// Lock files of serial ports. The serial port keeps one per device and
// honours only locks in its own form: a lock in the conventional ASCII form
// or the old binary form, even one whose program still runs, looks stale to
// it and is removed. So the link looks first, in the same folders and under
// the same name, and leaves only stale locks for the serial port to replace.
//
// POSIX only: port_lock.cpp is not built on Windows, where the system itself
// keeps a port from being opened twice.

#include <QString>
#include <QStringList>
#include <optional>

namespace serial {

// A lock file that keeps a port from being opened.
struct PortLock {
    QString file;    // the lock file
    qint64 pid = 0;  // the live process that holds it; 0 when the file could not be read
    QString program; // that process's name, where the system tells
    QString problem; // why the file could not be read; empty when it was

    // "PID 1234 (minicom)", or "PID 1234" when the name is unknown.
    QString owner() const;
};

// A device's lock file name: "LCK.." and the path without its leading
// "/dev/", each '/' made '_' (/dev/pts/3 -> LCK..pts_3).
QString lockFileName(const QString& path);

// The folders lock files are kept in, in the serial port's order.
QStringList lockFolders();

// The lock file the serial port itself uses for path: in the first folder
// that it may read and that holds the file or may be written.
QString portLockFile(const QString& path);

// The lock on the device path that must be honoured: the first lock file in
// folders whose process is alive, or that cannot be read or names no
// process. Nothing when the port is free or its locks are stale.
std::optional<PortLock> heldLock(const QString& path, const QStringList& folders = lockFolders());

} // namespace serial
