#pragma once

// A simulated reader's line on the master side of a pseudo-terminal: the
// host opens the slave side (portName()) as it opens a serial device.
// Linux only.

#include "line_end.h"

#include <string>

namespace sim {

class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    ~UniqueFd() { reset(); }
    UniqueFd(UniqueFd&& o) noexcept;
    UniqueFd& operator=(UniqueFd&& o) noexcept;
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;

    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    void reset();

private:
    int fd_ = -1;
};

class PtyLine final : public LineEnd {
public:
    // Throws std::system_error when no pseudo-terminal can be had.
    PtyLine();

    // Path of the slave side, e.g. "/dev/pts/5".
    const std::string& path() const { return m_path; }

    std::size_t receive(unsigned char* buf, std::size_t size) override;
    long send(const char* bytes, std::size_t n) override;
    void wait(std::optional<Clock::time_point> until, bool full) override;
    void wake() override;
    void hangUp() override { m_master.reset(); }
    bool isOpen() const override { return static_cast<bool>(m_master); }

private:
    // The master, and the slave held open so the line never hangs up while
    // no host has it open.
    UniqueFd m_master, m_slave, m_wakeRead, m_wakeWrite;
    std::string m_path;
    Clock::time_point m_quietUntil{};
};

} // namespace sim
