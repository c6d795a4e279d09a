/*
 * Runs the adapter's timer without a thread: receive() and release() first settle any expiry up to
 * the time they are given. Bytes gather in m_held, packet() counts them and moves them to m_sent,
 * and release() empties that.
 */
#include "adapter_model.h"

#include <algorithm>
#include <utility>

namespace sim {

AdapterModel::AdapterModel(Clock::time_point start, std::chrono::milliseconds latency)
    : m_latency(latency), m_lastPacket(start) {
    m_stats.latency = this->latency();
}

void AdapterModel::setLowLatency(bool on) {
    m_lowLatency = on;
}

Clock::time_point AdapterModel::tickAfter(Clock::time_point t) const {
    const Clock::duration period = latency();
    if (t < m_lastPacket)
        return m_lastPacket + period;
    // The tick is strictly after t: with a 16 ms period, 20 ms after the last packet gives 32 ms,
    // and so does exactly 16 ms.
    return m_lastPacket + period * ((t - m_lastPacket) / period + 1);
}

std::optional<Clock::time_point> AdapterModel::nextRelease() const {
    if (m_held.empty())
        return std::nullopt;
    return tickAfter(m_firstHeld);
}

void AdapterModel::timerUpTo(Clock::time_point now) {
    // Stamped with the due time, not now, so a late call shifts neither later ticks nor the
    // measured hold.
    if (const auto due = nextRelease(); due && *due <= now)
        packet(Flush::Timer, *due);
}

void AdapterModel::packet(Flush why, Clock::time_point at) {
    ++m_stats.flushes[std::size_t(why)];
    m_stats.bytes += m_held.size();
    m_stats.longestHold = std::max(m_stats.longestHold, at - m_firstHeld);
    m_stats.latency = latency();
    m_sent += m_held;
    m_held.clear();
    m_lastPacket = at;
}

void AdapterModel::receive(const char* bytes, std::size_t n, Clock::time_point now) {
    timerUpTo(now);
    for (std::size_t i = 0; i < n; ++i) {
        // One call can span packets: 130 bytes without an event character, starting empty, make
        // two of 62 and leave 6 held.
        if (m_held.empty())
            m_firstHeld = now;
        m_held.push_back(bytes[i]);
        if (m_held.size() >= kPacketBytes)
            packet(Flush::Full, now);
        else if (m_eventChar && static_cast<unsigned char>(bytes[i]) == *m_eventChar)
            packet(Flush::EventChar, now);
    }
}

std::string AdapterModel::release(Clock::time_point now) {
    timerUpTo(now);
    return std::exchange(m_sent, {});
}

} // namespace sim
