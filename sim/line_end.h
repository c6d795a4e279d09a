#pragma once

// The reader's end of a line to the host: a pseudo-terminal (pty_line.h) or
// a line inside the process (in_process_line.h). Used by the reader's own
// thread, except wake(), which any thread may call.

#include "line_timing.h"

#include <cstddef>
#include <optional>

namespace sim {

class LineEnd {
public:
    virtual ~LineEnd() = default;

    // What the host has sent since the last call, without waiting: how many
    // bytes went into buf.
    virtual std::size_t receive(unsigned char* buf, std::size_t size) = 0;

    static constexpr long Full = 0;
    static constexpr long Gone = -1;
    // Hands bytes to the host: how many it took, Full while the line holds
    // all it can (wait with `full` set), Gone when they are lost.
    virtual long send(const char* bytes, std::size_t n) = 0;

    // Sleeps until `until` (without one: for good), bytes from the host,
    // room on the line when `full`, or wake().
    virtual void wait(std::optional<Clock::time_point> until, bool full) = 0;
    virtual void wake() = 0;

    // Closes the line as a pulled cable does: the host sees it go.
    virtual void hangUp() = 0;
    virtual bool isOpen() const = 0;
};

} // namespace sim
