#pragma once

// The seam between a host's serial code and a simulated adapter on a
// pseudo-terminal (Linux). A pseudo-terminal has no TIOCGSERIAL/TIOCSSERIAL;
// the preloaded shim (serial_shim.cpp, built as libquar_serial_shim.so)
// answers them for the simulator's pseudo-terminals as ftdi_sio does, from a
// state file per pseudo-terminal in the folder named by kShimDirVariable,
// and writes what was set back there, where the simulated adapter reads it.
// Header-only: the shim links nothing of the simulator.

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <string>

#include <fcntl.h>
#include <linux/serial.h>
#include <unistd.h>

namespace sim::shim {

inline constexpr char kShimDirVariable[] = "QUAR_SIM_SERIAL_DIR";

// What the driver keeps for one port.
struct State {
    std::int32_t getError = 0; // TIOCGSERIAL fails with this errno (0: answers)
    std::int32_t setError = 0; // TIOCSSERIAL fails with this errno (0: as ftdi_sio)
    std::int32_t sets = 0;     // TIOCSSERIAL calls the driver took
    std::int32_t unused = 0;
    serial_struct serial{};
};

// An FTDI adapter as its driver reports it, default timer in force; fields
// set apart so that a change to any of them shows.
inline State ftdiAdapter() {
    State s;
    s.serial.type = 17; // PORT_16654 is not it; a value nothing writes by chance
    s.serial.line = 3;
    s.serial.port = 0x1234;
    s.serial.irq = 7;
    // No speed bits: Qt clears a custom speed itself when it sets the baud rate.
    s.serial.flags = ASYNC_SKIP_TEST | ASYNC_AUTO_IRQ;
    s.serial.xmit_fifo_size = 62;
    s.serial.custom_divisor = 11;
    s.serial.baud_base = 24000000;
    s.serial.close_delay = 50;
    s.serial.io_type = 2;
    s.serial.closing_wait = 3000;
    s.serial.port_high = 1;
    return s;
}

// "/dev/pts/5" -> "<dir>/pts-5"; empty for anything but a pseudo-terminal.
inline std::string statePath(const std::string& dir, const std::string& ptyPath) {
    static constexpr char kPts[] = "/dev/pts/";
    if (dir.empty() || ptyPath.compare(0, sizeof kPts - 1, kPts) != 0)
        return {};
    const std::string number = ptyPath.substr(sizeof kPts - 1);
    if (number.empty() || number.find_first_not_of("0123456789") != std::string::npos)
        return {};
    return dir + "/pts-" + number;
}

inline bool readState(const std::string& path, State& state) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return false;
    const ssize_t n = ::read(fd, &state, sizeof state);
    ::close(fd);
    return n == static_cast<ssize_t>(sizeof state);
}

// Whole or not at all: a reader of the file never sees half a state.
inline bool writeState(const std::string& path, const State& state) {
    const std::string temp = path + ".new." + std::to_string(::getpid());
    const int fd =
        ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return false;
    const bool written = ::write(fd, &state, sizeof state) == static_cast<ssize_t>(sizeof state);
    if (::close(fd) != 0 || !written || std::rename(temp.c_str(), path.c_str()) != 0) {
        ::unlink(temp.c_str());
        return false;
    }
    return true;
}

} // namespace sim::shim
