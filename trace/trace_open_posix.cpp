#include "trace_file.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace trace {

namespace {
QString systemWords(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}
} // namespace

std::unique_ptr<QFile> openPrivate(const QString& path, QString& why) {
    const QByteArray name = QFile::encodeName(path);
    // Not blocking on a FIFO that nobody reads; a link at the name is never
    // followed, so the trace cannot be sent into a file the user did not name.
    const int fd = ::open(name.constData(),
                          O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK,
                          S_IRUSR | S_IWUSR);
    if (fd < 0) {
        const int error = errno;
        why = error == ELOOP ? QStringLiteral("it is a symbolic link; a trace is never written "
                                              "through one")
                             : systemWords(error);
        return nullptr;
    }
    const auto refuse = [fd, &why](const QString& text) {
        ::close(fd);
        why = text;
        return nullptr;
    };
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return refuse(systemWords(errno));
    if (S_ISREG(st.st_mode)) {
        if (st.st_uid != ::geteuid())
            return refuse(QStringLiteral("it belongs to another user"));
        if (st.st_nlink > 1)
            return refuse(QStringLiteral("it has other names (hard links)"));
        // An older file of the user's own is appended to, and private from now on.
        if ((st.st_mode & 07777) != (S_IRUSR | S_IWUSR) && ::fchmod(fd, S_IRUSR | S_IWUSR) != 0)
            return refuse(systemWords(errno));
    } else if (!S_ISCHR(st.st_mode)) {
        return refuse(QStringLiteral("it is not a plain file"));
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0)
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    auto file = std::make_unique<QFile>();
    if (!file->open(fd, QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered,
                    QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        why = file->errorString();
        return nullptr;
    }
    return file;
}

} // namespace trace
