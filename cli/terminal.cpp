#include "terminal.h"

#include "report.h"

#include <cerrno>
#include <cstdio>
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

void show(const QString& text) {
    std::fputs(qPrintable(text), stderr);
    std::fflush(stderr);
}
} // namespace

bool isTerminal(int fd) {
    return ::isatty(fd) == 1;
}

bool Terminal::canAsk() const {
    return isTerminal(STDIN_FILENO) && isTerminal(STDERR_FILENO);
}

std::optional<QByteArray> Terminal::readLine() {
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

Terminal::Answer Terminal::confirm(const QString& text) {
    show(messageLines(text).join(QLatin1Char('\n')) + QStringLiteral(" [y/N] "));
    const std::optional<QByteArray> answer = readLine();
    if (!answer) {
        std::fputc('\n', stderr);
        return m_interrupted() ? Answer::Interrupted : Answer::No;
    }
    const QByteArray a = answer->trimmed().toLower();
    return a == "y" || a == "yes" ? Answer::Yes : Answer::No;
}

std::optional<QString> Terminal::readHidden(const QString& prompt) {
    std::optional<QByteArray> line;
    {
        EchoOff quiet(STDIN_FILENO);
        show(prompt);
        line = readLine();
    }
    if (!line) {
        std::fputc('\n', stderr);
        return std::nullopt;
    }
    if (line->endsWith('\r'))
        line->chop(1);
    return QString::fromLocal8Bit(*line);
}

} // namespace cli
