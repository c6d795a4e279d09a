#include "file_ops.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace files {

namespace {
QByteArray native(const QString& path) {
    return QFile::encodeName(path);
}

Outcome failed(int error) {
    return {reason(error), error == EEXIST};
}

// A write that would block (a full pipe nobody reads) waits in steps, so
// that a termination signal is seen within one.
constexpr int kWaitStepMs = 100;
} // namespace

QString reason(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

Outcome syncFile(int fd) {
    // EINVAL: a pipe or a terminal, which hold nothing to sync.
    if (::fsync(fd) == 0 || errno == EINVAL)
        return {};
    return failed(errno);
}

Outcome createNew(const QString& path, int& fd) {
    // Records of who came and went: readable by others only where the umask
    // allows, and never writable by them.
    fd = ::open(native(path).constData(),
                O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0644);
    return fd >= 0 ? Outcome{} : failed(errno);
}

void copyAccess(int fd, const QString& model) {
    struct stat st {};
    if (::stat(native(model).constData(), &st) != 0)
        return;
    // Best effort: a file that changes hands keeps who may read it, where
    // the process may say so.
    if (::geteuid() == 0) [[maybe_unused]]
        const int owned = ::fchown(fd, st.st_uid, st.st_gid);
    [[maybe_unused]] const int moded = ::fchmod(fd, st.st_mode & 07777);
}

Outcome writeAll(int fd, const char* data, qsizetype size,
                 const std::function<bool()>& interrupted) {
    qsizetype done = 0;
    while (done < size) {
        qsizetype chunk = size - done;
        if (interrupted) {
            // Waits for room first: a write into a full pipe would block
            // past any signal. A pipe with room takes PIPE_BUF bytes at once.
            pollfd out{fd, POLLOUT, 0};
            const int ready = ::poll(&out, 1, kWaitStepMs);
            if (ready == 0 || (ready < 0 && errno == EINTR)) {
                if (interrupted())
                    return failed(EINTR);
                continue;
            }
            chunk = std::min<qsizetype>(chunk, PIPE_BUF);
        }
        const ssize_t n = ::write(fd, data + done, static_cast<size_t>(chunk));
        if (n > 0) {
            done += n;
            continue;
        }
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        return failed(n < 0 ? errno : EIO);
    }
    return {};
}

Outcome truncate(int fd, qint64 size) {
    return ::ftruncate(fd, static_cast<off_t>(size)) == 0 ? Outcome{} : failed(errno);
}

Outcome closeFile(int fd) {
    // Linux releases the descriptor even when close reports an error: never
    // close it twice.
    return ::close(fd) == 0 || errno == EINTR ? Outcome{} : failed(errno);
}

Outcome remove(const QString& path) {
    return ::unlink(native(path).constData()) == 0 ? Outcome{} : failed(errno);
}

Outcome renameReplacing(const QString& from, const QString& to) {
    return ::rename(native(from).constData(), native(to).constData()) == 0 ? Outcome{}
                                                                           : failed(errno);
}

Outcome renameNoReplace(const QString& from, const QString& to) {
    const QByteArray a = native(from);
    const QByteArray b = native(to);
    if (::renameat2(AT_FDCWD, a.constData(), AT_FDCWD, b.constData(), RENAME_NOREPLACE) == 0)
        return {};
    if (errno != EINVAL && errno != ENOSYS)
        return failed(errno);
    // A file system without the flag: a second name, then the first goes.
    if (::link(a.constData(), b.constData()) != 0)
        return failed(errno);
    ::unlink(a.constData());
    return {};
}

Entry entryAt(const QString& path) {
    struct stat st {};
    if (::stat(native(path).constData(), &st) != 0)
        return {Entry::Kind::Missing, errno == ENOENT ? QString() : reason(errno)};
    return {S_ISREG(st.st_mode) ? Entry::Kind::PlainFile : Entry::Kind::Other, {}};
}

bool nameTooLong(const QString& folder, const QString& name) {
    const long most = ::pathconf(native(folder).constData(), _PC_NAME_MAX);
    return most > 0 && native(name).size() > most;
}

QString folderRefusal(const QString& folder) {
    const QByteArray path = native(folder);
    struct stat st {};
    if (::stat(path.constData(), &st) != 0)
        return reason(errno);
    if (!S_ISDIR(st.st_mode))
        return reason(ENOTDIR);
    // The kernel's own answer, which also knows read-only file systems.
    if (::access(path.constData(), W_OK | X_OK) != 0)
        return reason(errno);
    return {};
}

Outcome syncFolder(const QString& folder) {
    const int fd = ::open(native(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return failed(errno);
    Outcome outcome = syncFile(fd);
    ::close(fd);
    return outcome;
}

} // namespace files
