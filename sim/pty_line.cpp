#include "pty_line.h"

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <utility>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

namespace sim {

namespace {

[[noreturn]] void throwErrno(int err, const char* what) {
    throw std::system_error(err, std::generic_category(), what);
}

void addFlags(int fd, int statusFlags, int fdFlags) {
    const int fl = ::fcntl(fd, F_GETFL);
    const int fdfl = ::fcntl(fd, F_GETFD);
    if (fl < 0 || fdfl < 0 || ::fcntl(fd, F_SETFL, fl | statusFlags) < 0 ||
        ::fcntl(fd, F_SETFD, fdfl | fdFlags) < 0)
        throwErrno(errno, "fcntl");
}

timespec toTimespec(Clock::duration d) {
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(d).count();
    timespec ts{};
    ts.tv_sec = static_cast<time_t>(ns / 1000000000);
    ts.tv_nsec = static_cast<long>(ns % 1000000000);
    return ts;
}

} // namespace

UniqueFd::UniqueFd(UniqueFd&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}

UniqueFd& UniqueFd::operator=(UniqueFd&& o) noexcept {
    if (this != &o) {
        reset();
        fd_ = std::exchange(o.fd_, -1);
    }
    return *this;
}

void UniqueFd::reset() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

PtyLine::PtyLine() {
    int mfd = -1;
    int sfd = -1;
    if (::openpty(&mfd, &sfd, nullptr, nullptr, nullptr) != 0)
        throwErrno(errno, "openpty");
    m_master = UniqueFd(mfd);
    m_slave = UniqueFd(sfd);
    addFlags(mfd, O_NONBLOCK, FD_CLOEXEC);
    addFlags(sfd, 0, FD_CLOEXEC);

    char name[256];
    if (const int err = ::ttyname_r(sfd, name, sizeof name); err != 0)
        throwErrno(err, "ttyname_r");
    m_path = name;

    // Raw, so nothing the line carries is echoed or translated while no host
    // has the port open.
    termios t{};
    if (::tcgetattr(sfd, &t) != 0)
        throwErrno(errno, "tcgetattr");
    ::cfmakeraw(&t);
    ::cfsetispeed(&t, B9600);
    ::cfsetospeed(&t, B9600);
    t.c_cflag |= CLOCAL | CREAD;
    if (::tcsetattr(sfd, TCSANOW, &t) != 0)
        throwErrno(errno, "tcsetattr");

    int pipeFds[2];
    if (::pipe2(pipeFds, O_NONBLOCK | O_CLOEXEC) != 0)
        throwErrno(errno, "pipe2");
    m_wakeRead = UniqueFd(pipeFds[0]);
    m_wakeWrite = UniqueFd(pipeFds[1]);
}

std::size_t PtyLine::receive(unsigned char* buf, std::size_t size) {
    if (!m_master || Clock::now() < m_quietUntil)
        return 0;
    const ssize_t n = ::read(m_master.get(), buf, size);
    if (n > 0)
        return static_cast<std::size_t>(n);
    if (n < 0 && (errno == EINTR || errno == EAGAIN))
        return 0;
    // EIO: no slave fd left open. Cannot happen while we hold one, but back
    // off rather than spin on a hung-up master.
    m_quietUntil = Clock::now() + std::chrono::milliseconds(10);
    return 0;
}

long PtyLine::send(const char* bytes, std::size_t n) {
    for (;;) {
        if (!m_master)
            return Gone;
        const ssize_t written = ::write(m_master.get(), bytes, n);
        if (written >= 0)
            return static_cast<long>(written);
        if (errno == EINTR)
            continue;
        return errno == EAGAIN ? Full : Gone;
    }
}

void PtyLine::wait(std::optional<Clock::time_point> until, bool full) {
    const auto now = Clock::now();
    const bool quiet = now < m_quietUntil;
    if (quiet && (!until || m_quietUntil < *until))
        until = m_quietUntil;
    pollfd fds[2] = {{m_wakeRead.get(), POLLIN, 0}, {-1, 0, 0}};
    if (m_master && !quiet)
        fds[1] = {m_master.get(), static_cast<short>(POLLIN | (full ? POLLOUT : 0)), 0};
    timespec ts{};
    const timespec* timeout = nullptr;
    if (until) {
        ts = toTimespec(std::max(Clock::duration::zero(), *until - now));
        timeout = &ts;
    }
    if (::ppoll(fds, 2, timeout, nullptr) < 0)
        return; // EINTR
    if (fds[0].revents) {
        char buf[64];
        while (::read(m_wakeRead.get(), buf, sizeof buf) > 0) {
        }
    }
}

void PtyLine::wake() {
    const char c = 1;
    // A full pipe already means a pending wake-up.
    [[maybe_unused]] const auto n = ::write(m_wakeWrite.get(), &c, 1);
}

} // namespace sim
