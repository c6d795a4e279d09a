#include "standard_streams.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace cli {

namespace {
// Opened the wrong way round on purpose: a read or a write there fails
// (EBADF) instead of going nowhere.
bool hold(int fd, int flags) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF)
        return false;
    const int held = ::open("/dev/null", flags | O_CLOEXEC);
    if (held >= 0 && held != fd) { // a lower number was closed too and took it
        ::dup2(held, fd);
        ::close(held);
    }
    return true;
}
} // namespace

StandardStreams holdClosedStreams() {
    StandardStreams streams;
    // In order: open() takes the lowest free number.
    streams.inClosed = hold(0, O_WRONLY);
    streams.outClosed = hold(1, O_RDONLY);
    streams.errClosed = hold(2, O_RDONLY);
    return streams;
}

} // namespace cli
