/*
 * Puts a simulated adapter's buffering in front of another line. Bytes given to send() enter the
 * model; handOver() collects what the model has released in m_toLine and pushes it on, and wait()
 * wakes in time for the next release. The lock covers the model alone and is never held while the
 * inner line is called. m_toLine changes outside it, so send(), wait() and hangUp() belong on one
 * thread.
 */
#include "adapter_line.h"

#include <algorithm>

namespace sim {

namespace {
// The chip's own buffer; past it the reader waits as on a full line.
constexpr std::size_t kChipBuffer = 4096;
} // namespace

AdapterLine::AdapterLine(std::shared_ptr<LineEnd> line, std::function<bool()> lowLatencyAsked,
                         std::chrono::milliseconds latency)
    : m_line(std::move(line)), m_lowLatencyAsked(std::move(lowLatencyAsked)),
      m_model(Clock::now(), latency) {}

void AdapterLine::setEventChar(std::optional<unsigned char> c) {
    std::lock_guard lk(m_lock);
    m_model.setEventChar(c);
}

AdapterModel::Stats AdapterLine::stats() const {
    std::lock_guard lk(m_lock);
    return m_model.stats();
}

std::size_t AdapterLine::receive(unsigned char* buf, std::size_t size) {
    return m_line->receive(buf, size);
}

long AdapterLine::send(const char* bytes, std::size_t n) {
    if (!m_line->isOpen())
        return Gone;
    // Moves out whatever is due first, so that the room counted below is current.
    handOver();
    {
        std::lock_guard lk(m_lock);
        if (m_toLine.size() + m_model.held() >= kChipBuffer)
            return Full;
        // Takes only what fits: with 4060 bytes waiting or held, 36 of 100 are accepted, and the
        // return value tells the caller so.
        n = std::min(n, kChipBuffer - m_toLine.size() - m_model.held());
        if (m_model.held() == 0 && m_lowLatencyAsked)
            m_model.setLowLatency(m_lowLatencyAsked());
        m_model.receive(bytes, n, Clock::now());
    }
    handOver();
    return static_cast<long>(n);
}

bool AdapterLine::handOver() {
    {
        std::lock_guard lk(m_lock);
        m_toLine += m_model.release(Clock::now());
    }
    // The line may take a part, and the rest stays at the front in order. Once the line is gone
    // the bytes are dropped, which also ends the loop.
    while (!m_toLine.empty()) {
        const long n = m_line->send(m_toLine.data(), m_toLine.size());
        if (n == Full)
            return false;
        if (n == Gone)
            m_toLine.clear();
        else
            m_toLine.erase(0, std::size_t(n));
    }
    return true;
}

void AdapterLine::wait(std::optional<Clock::time_point> until, bool full) {
    const bool lineFull = !handOver();
    std::optional<Clock::time_point> release;
    {
        std::lock_guard lk(m_lock);
        release = m_model.nextRelease();
    }
    // The earlier time wins, since held bytes must leave on the adapter's timer even if the caller
    // would sleep longer.
    if (release && (!until || *release < *until))
        until = release;
    m_line->wait(until, full || lineFull);
    handOver();
}

void AdapterLine::hangUp() {
    {
        std::lock_guard lk(m_lock);
        m_model.release(Clock::now());
    }
    m_toLine.clear();
    m_line->hangUp();
}

} // namespace sim
