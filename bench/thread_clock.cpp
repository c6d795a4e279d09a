/*
 * Samples the calling thread's CPU time and run-queue wait as running totals, so callers subtract
 * two samples to measure a stretch of work.
 */
#include "thread_clock.h"

#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <unistd.h>

namespace bench {

ThreadClock::ThreadClock()
    : m_schedstat(::open("/proc/thread-self/schedstat", O_RDONLY | O_CLOEXEC)) {}

ThreadClock::~ThreadClock() {
    if (m_schedstat >= 0)
        ::close(m_schedstat);
}

ThreadTimes ThreadClock::now() const {
    ThreadTimes t;
    timespec ts{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    t.cpu = std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec);
    if (m_schedstat < 0)
        return t;
    // "<cpu ns> <run-queue wait ns> <time slices>"
    char buf[128];
    // Reading at offset 0 gets fresh numbers each time without reopening or seeking.
    const ssize_t n = ::pread(m_schedstat, buf, sizeof buf - 1, 0);
    if (n <= 0)
        return t;
    buf[n] = '\0';
    char* rest = nullptr;
    // Parsed only to move rest to the second field.
    std::strtoull(buf, &rest, 10);
    t.waited = std::chrono::nanoseconds(std::strtoull(rest, nullptr, 10));
    return t;
}

} // namespace bench
