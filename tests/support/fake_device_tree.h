#pragma once

// A made-up kernel device tree (the layout of /sys) in which chosen
// pseudo-terminals are built-in serial ports: what the utility learns of a
// machine's own port, with a simulated reader behind it, so that no test
// names or reaches a real one.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <functional>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

class FakeDeviceTree {
public:
    QString root() const { return m_dir.path(); }

    // device (a pseudo-terminal): its name under class/tty/ leads to
    // hardware that is not on USB, as a built-in port's does.
    bool addBuiltIn(const QString& device) {
        const QString hardware = m_dir.filePath(QStringLiteral("devices/platform/serial8250"));
        const QString entry =
            m_dir.filePath(QStringLiteral("class/tty/") + QFileInfo(device).fileName());
        return QDir().mkpath(hardware) && QDir().mkpath(entry) &&
               QFile::link(hardware, entry + QStringLiteral("/device"));
    }

    // For Cli::setChildSetup: the program sees this tree's tty class as the
    // kernel's, in a mount namespace of its own. Exit 77 before the program
    // starts where the system allows no such thing.
    std::function<void()> asSystemTtyClass() const {
        const QByteArray ttyClass = QFile::encodeName(m_dir.filePath(QStringLiteral("class/tty")));
        return [ttyClass] {
            if (::unshare(CLONE_NEWNS) != 0 ||
                ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
                ::mount(ttyClass.constData(), "/sys/class/tty", nullptr, MS_BIND, nullptr) != 0)
                ::_exit(77);
            // The program starts only where the kernel's folder is this one now.
            struct stat bound {};
            struct stat wanted {};
            if (::stat("/sys/class/tty", &bound) != 0 ||
                ::stat(ttyClass.constData(), &wanted) != 0 || bound.st_dev != wanted.st_dev ||
                bound.st_ino != wanted.st_ino)
                ::_exit(77);
        };
    }

private:
    QTemporaryDir m_dir;
};
