#include "line_reader.h"

#include "file_ops.h"

#include <cerrno>
#include <poll.h>
#include <unistd.h>

namespace cli {

namespace {
constexpr int kWaitStepMs = 100;
// More than any two passwords; a larger input is not what was meant.
constexpr qsizetype kMostBytes = 64 * 1024;
} // namespace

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
            read.error = ops::files::reason(errno);
            return read;
        }
        if (ready <= 0)
            continue;
        char buffer[512];
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (n < 0) {
            read.error = ops::files::reason(errno);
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
            read.error = ops::files::reason(EFBIG);
            return read;
        }
    }
    return read;
}

} // namespace cli
