#include "line_timing.h"

#include <algorithm>

namespace sim {

void LineTiming::arrived(const unsigned char* bytes, std::size_t n, Clock::time_point arrival,
                         std::chrono::microseconds byteTime) {
    for (std::size_t i = 0; i < n; ++i) {
        // A byte is whole only once its last bit is in.
        auto at = arrival + byteTime;
        if (m_lastInbound)
            at = std::max(at, *m_lastInbound + byteTime);
        m_lastInbound = at;
        m_inbound.push_back({at, bytes[i]});
    }
}

std::optional<LineTiming::Inbound> LineTiming::takeReceived(Clock::time_point now) {
    if (m_inbound.empty() || m_inbound.front().at > now)
        return std::nullopt;
    const Inbound in = m_inbound.front();
    m_inbound.pop_front();
    return in;
}

std::optional<Clock::time_point> LineTiming::nextReceived() const {
    if (m_inbound.empty())
        return std::nullopt;
    return m_inbound.front().at;
}

Clock::time_point LineTiming::answerStart(Clock::time_point ready,
                                          std::chrono::microseconds turnaround) const {
    return std::max(ready, m_outFreeAt) + turnaround;
}

void LineTiming::send(const std::string& bytes, Clock::time_point start,
                      std::chrono::microseconds byteTime, std::size_t gapAt,
                      std::chrono::milliseconds gap) {
    if (bytes.empty())
        return;
    if (byteTime.count() == 0) {
        if (gapAt < bytes.size()) {
            if (gapAt > 0)
                m_outbound.push_back({start, bytes.substr(0, gapAt)});
            m_outbound.push_back({start + gap, bytes.substr(gapAt)});
        } else {
            m_outbound.push_back({start, bytes});
        }
        m_outFreeAt = m_outbound.back().due;
        return;
    }
    // Each byte reaches the host at the end of its slot on the line.
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        auto due = start + byteTime * static_cast<long>(i + 1);
        if (i >= gapAt)
            due += gap;
        m_outbound.push_back({due, std::string(1, bytes[i])});
    }
    m_outFreeAt = m_outbound.back().due;
}

void LineTiming::hangUpAt(Clock::time_point at) {
    m_outbound.push_back({at, {}, true});
}

LineTiming::Chunk* LineTiming::due(Clock::time_point now) {
    if (m_outbound.empty() || now < m_outbound.front().due)
        return nullptr;
    return &m_outbound.front();
}

std::optional<Clock::time_point> LineTiming::nextDue() const {
    if (m_outbound.empty())
        return std::nullopt;
    return m_outbound.front().due;
}

Clock::time_point LineTiming::freeFrom(Clock::time_point now) const {
    return std::max(now, m_outFreeAt);
}

} // namespace sim
