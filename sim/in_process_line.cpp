#include "in_process_line.h"

#include <algorithm>
#include <cstring>

namespace sim {

std::size_t InProcessLine::receive(unsigned char* buf, std::size_t size) {
    std::lock_guard lk(m_lock);
    const std::size_t n = std::min(size, m_toReader.size());
    std::memcpy(buf, m_toReader.data(), n);
    m_toReader.erase(0, n);
    return n;
}

long InProcessLine::send(const char* bytes, std::size_t n) {
    std::lock_guard lk(m_lock);
    if (m_hungUp)
        return Gone;
    const std::size_t room = kHeldForHost - std::min(kHeldForHost, m_toHost.size());
    const std::size_t taken = std::min(n, room);
    if (taken == 0)
        return Full;
    m_toHost.append(bytes, taken);
    if (m_arrived)
        m_arrived();
    return static_cast<long>(taken);
}

void InProcessLine::wait(std::optional<Clock::time_point> until, bool full) {
    std::unique_lock lk(m_lock);
    const auto ready = [&] {
        return m_woken || !m_toReader.empty() || (full && m_toHost.size() < kHeldForHost);
    };
    if (until)
        m_cv.wait_until(lk, *until, ready);
    else
        m_cv.wait(lk, ready);
    m_woken = false;
}

void InProcessLine::wake() {
    std::lock_guard lk(m_lock);
    m_woken = true;
    m_cv.notify_all();
}

void InProcessLine::hangUp() {
    std::lock_guard lk(m_lock);
    if (m_hungUp)
        return;
    m_hungUp = true;
    // What reached the host's side before stays there to be read.
    m_toReader.clear();
    if (m_arrived)
        m_arrived();
    m_cv.notify_all();
}

bool InProcessLine::isOpen() const {
    return !hungUp();
}

bool InProcessLine::attach(std::function<void()> arrived) {
    std::lock_guard lk(m_lock);
    if (m_attached)
        return false;
    m_attached = true;
    m_arrived = std::move(arrived);
    return true;
}

void InProcessLine::detach() {
    std::lock_guard lk(m_lock);
    m_attached = false;
    m_arrived = nullptr;
}

bool InProcessLine::write(const char* bytes, std::size_t n) {
    std::lock_guard lk(m_lock);
    if (m_hungUp)
        return false;
    m_toReader.append(bytes, n);
    m_cv.notify_all();
    return true;
}

std::string InProcessLine::take(std::size_t most) {
    std::lock_guard lk(m_lock);
    std::string taken = m_toHost.substr(0, most);
    m_toHost.erase(0, taken.size());
    m_cv.notify_all(); // room again for a reader that waits for it
    return taken;
}

void InProcessLine::clear() {
    std::lock_guard lk(m_lock);
    m_toHost.clear();
    m_cv.notify_all();
}

bool InProcessLine::hungUp() const {
    std::lock_guard lk(m_lock);
    return m_hungUp;
}

bool InProcessLine::gone() const {
    std::lock_guard lk(m_lock);
    return m_hungUp && m_toHost.empty();
}

} // namespace sim
