#pragma once

// The calling thread's own CPU time, and the time it was ready to run but
// waited for a CPU (the kernel's run-queue delay): what tells the window's
// own work apart from other load on the machine.

#include "sim_reader.h"

namespace bench {

struct ThreadTimes {
    sim::Clock::duration cpu{};
    sim::Clock::duration waited{}; // zero where the kernel does not report it
};

// Reads the times of the thread that created it; use it on that thread only.
class ThreadClock {
public:
    ThreadClock();
    ~ThreadClock();
    ThreadClock(const ThreadClock&) = delete;
    ThreadClock& operator=(const ThreadClock&) = delete;

    ThreadTimes now() const;

private:
    int m_schedstat = -1; // /proc/thread-self/schedstat, kept open: read at every timer tick
};

} // namespace bench
