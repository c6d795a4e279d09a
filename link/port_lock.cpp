#include "port_lock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QStandardPaths>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace serial {

namespace {

// Every known form fits well within this; more is not read.
constexpr qsizetype kReadCap = 256;

QString systemError(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

struct Descriptor {
    int fd;
    ~Descriptor() {
        if (fd >= 0)
            ::close(fd);
    }
};

// Why what stands in a lock file's place is no lock file. Nothing but a file
// is opened, so a FIFO or a device there can neither block nor be disturbed.
QString notAFile(const struct stat& st) {
    if (S_ISDIR(st.st_mode))
        return QStringLiteral("it is a folder");
    if (!S_ISREG(st.st_mode))
        return QStringLiteral("it is not a regular file");
    return {};
}

// Reads the start of a lock file into content; returns why it could not, or
// nothing.
QString readLock(const QString& file, QByteArray& content) {
    const QByteArray name = QFile::encodeName(file);
    struct stat st {};
    if (::stat(name.constData(), &st) != 0)
        return systemError(errno);
    if (QString problem = notAFile(st); !problem.isEmpty())
        return problem;
    // Non-blocking all the same: it may have been swapped since.
    const Descriptor d{::open(name.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC)};
    if (d.fd < 0)
        return systemError(errno);
    if (::fstat(d.fd, &st) != 0)
        return systemError(errno);
    if (QString problem = notAFile(st); !problem.isEmpty())
        return problem;
    content.resize(kReadCap);
    qsizetype got = 0;
    while (got < kReadCap) {
        const ssize_t n = ::read(d.fd, content.data() + got, static_cast<size_t>(kReadCap - got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return systemError(errno);
        if (n == 0)
            break;
        got += n;
    }
    content.truncate(got);
    return {};
}

// The PID a lock file names, or 0. The ASCII form is ten characters, spaces
// then digits, and a newline; the serial port's own form has the PID alone
// on its first line, the program and host on the next; the old binary form
// is the PID as the machine's int.
qint64 pidOf(const QByteArray& content) {
    const qsizetype end = content.indexOf('\n');
    const QByteArray first = end < 0 ? content : content.left(end);
    qsizetype start = 0;
    while (start < first.size() && first[start] == ' ')
        ++start;
    const QByteArray digits = first.mid(start);
    const bool text =
        !digits.isEmpty() && digits.size() <= 10 &&
        std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; });
    qint64 pid = 0;
    if (text) {
        pid = digits.toLongLong();
    } else if (content.size() == sizeof(int)) {
        int binary = 0;
        std::memcpy(&binary, content.constData(), sizeof binary);
        pid = binary;
    }
    // 0 and negative numbers would reach a process group through kill().
    return pid > 0 && pid <= INT_MAX ? pid : 0;
}

// A process that exists, even one this account may not signal.
bool alive(qint64 pid) {
    return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

QString programOf(qint64 pid) {
    QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
    if (!comm.open(QIODevice::ReadOnly))
        return {};
    return QString::fromLocal8Bit(comm.read(kReadCap)).trimmed();
}

// The lock file, when it must be honoured.
std::optional<PortLock> honoured(const QString& file) {
    struct stat st {};
    if (::lstat(QFile::encodeName(file).constData(), &st) != 0) {
        if (errno == ENOENT || errno == ENOTDIR)
            return std::nullopt;
        return PortLock{file, 0, {}, systemError(errno)};
    }
    QByteArray content;
    if (QString problem = readLock(file, content); !problem.isEmpty())
        return PortLock{file, 0, {}, problem};
    const qint64 pid = pidOf(content);
    if (pid == 0)
        return PortLock{file, 0, {}, QStringLiteral("it names no process")};
    if (!alive(pid))
        return std::nullopt;
    return PortLock{file, pid, programOf(pid), {}};
}

} // namespace

QString PortLock::owner() const {
    if (program.isEmpty())
        return QStringLiteral("PID %1").arg(pid);
    return QStringLiteral("PID %1 (%2)").arg(pid).arg(program);
}

QString lockFileName(const QString& path) {
    QString name = path.startsWith(QLatin1String("/dev/")) ? path.mid(5) : path;
    return QStringLiteral("LCK..") + name.replace(QLatin1Char('/'), QLatin1Char('_'));
}

QStringList lockFolders() {
    return {QStringLiteral("/var/lock"),
            QStringLiteral("/etc/locks"),
            QStringLiteral("/var/spool/locks"),
            QStringLiteral("/var/spool/uucp"),
            QStringLiteral("/tmp"),
            QStringLiteral("/var/tmp"),
            QStringLiteral("/var/lock/lockdev"),
            QStringLiteral("/run/lock"),
            QStandardPaths::writableLocation(QStandardPaths::TempLocation)};
}

QString portLockFile(const QString& path) {
    const QString name = lockFileName(path);
    for (const QString& folder : lockFolders()) {
        const QFileInfo info(folder);
        const QString file = folder + QLatin1Char('/') + name;
        if (info.isReadable() && (QFileInfo::exists(file) || info.isWritable()))
            return file;
    }
    return {};
}

std::optional<PortLock> heldLock(const QString& path, const QStringList& folders) {
    const QString name = lockFileName(path);
    QSet<QString> seen; // /var/lock is usually /run/lock
    for (const QString& folder : folders) {
        const QString real = QFileInfo(folder).canonicalFilePath();
        if (real.isEmpty() || seen.contains(real))
            continue;
        seen.insert(real);
        // A folder this account cannot look into is no folder the serial
        // port uses either.
        if (::access(QFile::encodeName(folder).constData(), R_OK | X_OK) != 0)
            continue;
        if (auto lock = honoured(folder + QLatin1Char('/') + name))
            return lock;
    }
    return std::nullopt;
}

} // namespace serial
