#pragma once

// A USB serial adapter's receive side, as the PC sees it: what the reader
// sends is held in the chip and goes to the PC in packets, when the latency
// timer runs out (every `latency` since the last packet), when 62 bytes are
// held, or at once after an enabled event character. Asked for low latency,
// the driver sets the timer to 1 ms. Plain C++ on a clock fed by the caller.

#include "line_timing.h"

#include <array>
#include <chrono>
#include <cstddef>
#include <optional>
#include <string>

namespace sim {

class AdapterModel {
public:
    enum class Flush { Timer, Full, EventChar };
    static constexpr std::size_t kPacketBytes = 62;
    static constexpr std::chrono::milliseconds kDefaultLatency{16};
    static constexpr std::chrono::milliseconds kLowLatency{1};

    struct Stats {
        std::array<std::size_t, 3> flushes{}; // by Flush
        std::size_t bytes = 0;                // handed to the PC
        // The longest a packet's first byte was held.
        Clock::duration longestHold{};
        std::chrono::milliseconds latency{}; // the timer in force at the last packet
        std::size_t count(Flush why) const { return flushes[std::size_t(why)]; }
    };

    explicit AdapterModel(Clock::time_point start,
                          std::chrono::milliseconds latency = kDefaultLatency);

    void setLowLatency(bool on);
    bool lowLatency() const { return m_lowLatency; }
    std::chrono::milliseconds latency() const { return m_lowLatency ? kLowLatency : m_latency; }
    void setEventChar(std::optional<unsigned char> c) { m_eventChar = c; }

    // Bytes from the reader, in the chip at `now`.
    void receive(const char* bytes, std::size_t n, Clock::time_point now);
    // What has gone to the PC by `now` and not been taken yet.
    std::string release(Clock::time_point now);
    // When held bytes go at the latest; nothing while nothing is held.
    std::optional<Clock::time_point> nextRelease() const;
    std::size_t held() const { return m_held.size(); }
    const Stats& stats() const { return m_stats; }

private:
    void timerUpTo(Clock::time_point now);
    void packet(Flush why, Clock::time_point at);
    Clock::time_point tickAfter(Clock::time_point t) const;

    std::chrono::milliseconds m_latency;
    bool m_lowLatency = false;
    std::optional<unsigned char> m_eventChar;
    // The chip sends a packet, empty or not, each time the timer runs out;
    // it runs again from every packet.
    Clock::time_point m_lastPacket;
    std::string m_held;
    Clock::time_point m_firstHeld{};
    std::string m_sent;
    Stats m_stats;
};

} // namespace sim
