#include "input_lines.h"

#include "file_ops.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace cli {

namespace {
constexpr int kWaitStepMs = 100;
// More than any two passwords; a larger input is not what was meant.
constexpr qsizetype kMostBytes = 64 * 1024;
} // namespace

namespace {
class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : m_fd(fd) {}
    ~FileDescriptor() {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return m_fd; }

private:
    int m_fd;
};
} // namespace

bool isTerminal(int fd) {
    return ::isatty(fd) == 1;
}

int terminalColumns(int fd) {
    winsize size{};
    return ::ioctl(fd, TIOCGWINSZ, &size) == 0 ? int(size.ws_col) : 0;
}

bool sameFileAs(const QString& path, int fd) {
    struct stat named {};
    struct stat open {};
    return ::stat(QFile::encodeName(path).constData(), &named) == 0 && ::fstat(fd, &open) == 0 &&
           named.st_dev == open.st_dev && named.st_ino == open.st_ino;
}

LinesRead readLinesFromFile(const QString& name, int count,
                            const std::function<bool()>& interrupted) {
    LinesRead read;
    const FileDescriptor fd(
        ::open(QFile::encodeName(name).constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat st {};
    if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0) {
        read.error = files::reason(errno);
        return read;
    }
    if (!S_ISREG(st.st_mode) && !S_ISFIFO(st.st_mode)) {
        read.error = QStringLiteral("not a regular file or a pipe");
        return read;
    }
    return readLines(fd.get(), count, interrupted);
}

LinesRead readLines(int fd, int count, const std::function<bool()>& interrupted) {
    LinesRead read;
    QByteArray pending;
    const auto takeLines = [&] {
        qsizetype end = 0;
        while (read.lines.size() < count && (end = pending.indexOf('\n')) >= 0) {
            read.lines << pending.left(end);
            pending.remove(0, end + 1);
        }
    };
    while (read.lines.size() < count) {
        if (interrupted()) {
            read.interrupted = true;
            return read;
        }
        pollfd in{fd, POLLIN, 0};
        const int ready = ::poll(&in, 1, kWaitStepMs);
        if (ready < 0 && errno != EINTR) {
            read.error = files::reason(errno);
            return read;
        }
        if (ready <= 0)
            continue;
        char buffer[512];
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (n < 0) {
            read.error = files::reason(errno);
            return read;
        }
        if (n == 0) {
            if (!pending.isEmpty() && read.lines.size() < count)
                read.lines << pending;
            return read;
        }
        pending.append(buffer, n);
        takeLines();
        if (pending.size() > kMostBytes) {
            read.error = files::reason(EFBIG);
            return read;
        }
    }
    return read;
}

} // namespace cli
