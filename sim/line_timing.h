#pragma once

// The time a serial line takes, for a simulated reader on any kind of line:
// when a byte from the host counts as received, and when each byte of an
// answer leaves, one byte time after the one before, with any pause.
//
// A received byte counts at max(arrival, previous byte) + byteTime, when its
// last bit is in. An answer starts once the line is free and the reader's
// turnaround has passed, and each byte is due at the end of its slot.
// A byte time of zero is an unpaced line: an answer goes out in one piece.

#include <chrono>
#include <cstddef>
#include <deque>
#include <optional>
#include <string>

namespace sim {

using Clock = std::chrono::steady_clock;

// One byte on the line, as the reader saw it.
struct LineByte {
    Clock::time_point at;
    bool fromHost = false; // true: received by the reader; false: sent by it
    unsigned char byte = 0;
};

class LineTiming {
public:
    struct Inbound {
        Clock::time_point at; // when it counts as received
        unsigned char byte;
    };
    struct Chunk {
        Clock::time_point due;
        std::string bytes;
        bool hangUp = false; // the line closes here instead
    };

    // Host bytes read from the line at `arrival`.
    void arrived(const unsigned char* bytes, std::size_t n, Clock::time_point arrival,
                 std::chrono::microseconds byteTime);
    // The next received byte whose time has come.
    std::optional<Inbound> takeReceived(Clock::time_point now);
    std::optional<Clock::time_point> nextReceived() const;

    // When an answer to a command complete at `ready` may start.
    Clock::time_point answerStart(Clock::time_point ready,
                                  std::chrono::microseconds turnaround) const;
    // Puts bytes on the line from `start`, pausing `gap` before byte `gapAt`.
    void send(const std::string& bytes, Clock::time_point start, std::chrono::microseconds byteTime,
              std::size_t gapAt = std::string::npos, std::chrono::milliseconds gap = {});
    void hangUpAt(Clock::time_point at);

    // What goes out next, once due; nothing while nothing is.
    Chunk* due(Clock::time_point now);
    void popSent() { m_outbound.pop_front(); }
    std::optional<Clock::time_point> nextDue() const;
    bool sending() const { return !m_outbound.empty(); }
    // The line is gone: nothing more goes out.
    void dropOutbound() { m_outbound.clear(); }
    // Now, or later while an answer is still going out.
    Clock::time_point freeFrom(Clock::time_point now) const;

private:
    std::deque<Inbound> m_inbound;
    std::optional<Clock::time_point> m_lastInbound;
    std::deque<Chunk> m_outbound;
    Clock::time_point m_outFreeAt{};
};

} // namespace sim
