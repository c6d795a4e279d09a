#pragma once

// A pseudo-terminal pair of the test's own: a device path that is safe to
// name, or to open, wherever a test needs one that is not a real port.

#include <QString>
#include <pty.h>
#include <unistd.h>

class ScratchPty {
public:
    ScratchPty() {
        char name[128] = {};
        if (::openpty(&m_master, &m_slave, name, nullptr, nullptr) == 0)
            m_path = QString::fromLocal8Bit(name);
    }
    ~ScratchPty() {
        if (m_slave >= 0)
            ::close(m_slave);
        if (m_master >= 0)
            ::close(m_master);
    }
    ScratchPty(const ScratchPty&) = delete;
    ScratchPty& operator=(const ScratchPty&) = delete;

    // The slave side, e.g. "/dev/pts/5"; empty when no pty could be made.
    QString path() const { return m_path; }

private:
    int m_master = -1;
    int m_slave = -1;
    QString m_path;
};
