#include "terminal.h"

#include <cerrno>
#include <cstdio>
#include <optional>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace cli {

namespace {
// Turns echo off on a terminal for its lifetime; the settings found come
// back whichever way the read ends (an answer, end of input, a signal).
class EchoOff {
public:
    explicit EchoOff(int fd) : m_fd(fd) {
        if (::tcgetattr(fd, &m_saved) != 0)
            return;
        termios quiet = m_saved;
        quiet.c_lflag &= ~tcflag_t(ECHO);
        quiet.c_lflag |= ECHONL;
        m_active = ::tcsetattr(fd, TCSAFLUSH, &quiet) == 0;
    }
    ~EchoOff() {
        if (m_active)
            ::tcsetattr(m_fd, TCSAFLUSH, &m_saved);
    }
    EchoOff(const EchoOff&) = delete;
    EchoOff& operator=(const EchoOff&) = delete;

private:
    int m_fd;
    termios m_saved{};
    bool m_active = false;
};
} // namespace

std::optional<QByteArray> Terminal::readLine(const QString& prompt, bool echo) {
    std::optional<EchoOff> quiet;
    if (!echo)
        quiet.emplace(STDIN_FILENO);
    std::fputs(qPrintable(prompt), stderr);
    std::fflush(stderr);
    QByteArray line;
    while (!m_interrupted()) {
        // A signal ends the wait (poll is never restarted); the period covers
        // one that comes just before it.
        pollfd in{STDIN_FILENO, POLLIN, 0};
        const int ready = ::poll(&in, 1, 100);
        if (ready < 0 && errno != EINTR)
            return std::nullopt;
        if (ready <= 0)
            continue;
        char ch = 0;
        const ssize_t n = ::read(STDIN_FILENO, &ch, 1);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return line.isEmpty() ? std::nullopt : std::optional<QByteArray>(line);
        if (ch == '\n')
            return line;
        line.append(ch);
    }
    return std::nullopt;
}

} // namespace cli
