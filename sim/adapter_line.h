#pragma once

// A simulated USB adapter between the reader and its line to the host: what
// the reader sends goes through an AdapterModel before it reaches the line
// (a pseudo-terminal or an in-process line). The host's low-latency request
// reaches the adapter as it reaches a driver; `lowLatencyAsked` tells
// whether it is in force and is asked as each packet begins, on the reader's
// thread.

#include "adapter_model.h"
#include "line_end.h"

#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace sim {

class AdapterLine final : public LineEnd {
public:
    AdapterLine(std::shared_ptr<LineEnd> line, std::function<bool()> lowLatencyAsked,
                std::chrono::milliseconds latency = AdapterModel::kDefaultLatency);

    void setEventChar(std::optional<unsigned char> c);
    // The model's counters so far; from any thread.
    AdapterModel::Stats stats() const;

    std::size_t receive(unsigned char* buf, std::size_t size) override;
    long send(const char* bytes, std::size_t n) override;
    void wait(std::optional<Clock::time_point> until, bool full) override;
    void wake() override { m_line->wake(); }
    void hangUp() override;
    bool isOpen() const override { return m_line->isOpen(); }

private:
    // Hands what the adapter released to the line; false while it is full.
    bool handOver();

    const std::shared_ptr<LineEnd> m_line;
    const std::function<bool()> m_lowLatencyAsked;
    mutable std::mutex m_lock; // the model, for stats() from other threads
    AdapterModel m_model;
    std::string m_toLine; // released, not yet taken by the line
};

} // namespace sim
