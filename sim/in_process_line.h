#pragma once

// A simulated reader's line inside the process, without a pseudo-terminal:
// the reader's thread uses it as its LineEnd, the host's serial backend
// (in_process_port.h) as its end on another thread. Plain C++, any system.
//
// What the reader sends waits here for the host, up to a limit, as in a
// driver's buffer; it waits also while no host has the line open, until the
// host clears its input. Once hung up, the line stays gone; what reached the
// host's side before can still be taken.

#include "line_end.h"

#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>

namespace sim {

class InProcessLine final : public LineEnd {
public:
    // What the line holds for the host at most before the reader waits.
    static constexpr std::size_t kHeldForHost = 4096;

    // The reader's end.
    std::size_t receive(unsigned char* buf, std::size_t size) override;
    long send(const char* bytes, std::size_t n) override;
    void wait(std::optional<Clock::time_point> until, bool full) override;
    void wake() override;
    void hangUp() override;
    bool isOpen() const override;

    // The host's end. attach() opens it: `arrived` is called, on the reader's
    // thread and with the line's lock held, whenever bytes come or the line
    // goes; it must only post a wake-up. False when another host has it open.
    bool attach(std::function<void()> arrived);
    void detach();
    // Bytes to the reader; false when the line is gone.
    bool write(const char* bytes, std::size_t n);
    // What the reader sent, up to `most` bytes, taken.
    std::string take(std::size_t most);
    // Drops what the reader sent and the host has not taken.
    void clear();
    bool hungUp() const;
    // Hung up, and the host has taken all that came before.
    bool gone() const;

private:
    mutable std::mutex m_lock;
    std::condition_variable m_cv;
    std::string m_toReader, m_toHost;
    std::function<void()> m_arrived;
    bool m_attached = false;
    bool m_hungUp = false;
    bool m_woken = false;
};

} // namespace sim
