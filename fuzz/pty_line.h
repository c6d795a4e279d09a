#pragma once

// A raw pseudo-terminal for the fuzz targets: the target's port opens the
// slave by name, the harness writes the reader's bytes into the master and
// can see how many wait in the slave's input queue.

#include <QByteArray>
#include <QString>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <utility>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace fuzz {

class UniqueFd {
public:
    explicit UniqueFd(int fd = -1) : m_fd(fd) {}
    ~UniqueFd() { reset(); }
    UniqueFd(UniqueFd&& o) noexcept : m_fd(std::exchange(o.m_fd, -1)) {}
    UniqueFd& operator=(UniqueFd&& o) noexcept {
        if (this != &o) {
            reset();
            m_fd = std::exchange(o.m_fd, -1);
        }
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    int get() const { return m_fd; }
    void reset() {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }

private:
    int m_fd;
};

class PtyLine {
public:
    PtyLine() {
        int master = -1;
        int slave = -1;
        if (::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0)
            throw std::runtime_error("openpty");
        m_master = UniqueFd(master);
        m_slave = UniqueFd(slave);
        ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
        // Raw before the port opens too, so no byte is echoed or translated.
        termios t{};
        ::tcgetattr(slave, &t);
        ::cfmakeraw(&t);
        ::tcsetattr(slave, TCSANOW, &t);
        char name[256];
        if (::ttyname_r(slave, name, sizeof name) != 0)
            throw std::runtime_error("ttyname_r");
        m_name = QString::fromLocal8Bit(name);
    }

    QString slaveName() const { return m_name; }

    // Bytes the slave holds that nobody has read yet.
    int waiting() const {
        int n = 0;
        return ::ioctl(m_slave.get(), TIOCINQ, &n) == 0 ? n : -1;
    }

    // Writes every byte into the master and returns once the slave's input
    // queue holds them all; false if that took longer than `deadline`.
    bool deliver(const QByteArray& bytes, std::chrono::milliseconds deadline) {
        const auto until = std::chrono::steady_clock::now() + deadline;
        const int before = waiting();
        qsizetype done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::write(m_master.get(), bytes.constData() + done,
                                      static_cast<size_t>(bytes.size() - done));
            if (n > 0) {
                done += n;
                continue;
            }
            if (std::chrono::steady_clock::now() > until)
                return false;
            pollfd p{m_master.get(), POLLOUT, 0};
            ::poll(&p, 1, 10);
        }
        // The tty layer hands bytes on to the slave asynchronously.
        while (waiting() < before + bytes.size()) {
            if (std::chrono::steady_clock::now() > until)
                return false;
            std::this_thread::sleep_for(std::chrono::microseconds(50));
        }
        return true;
    }

private:
    UniqueFd m_master;
    UniqueFd m_slave; // held open so the line never hangs up between opens
    QString m_name;
};

} // namespace fuzz
