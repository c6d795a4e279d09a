#pragma once

// The driver under a simulated adapter on an in-process line: the serial
// flags the host's backend reads and sets on open, as TIOCGSERIAL and
// TIOCSSERIAL reach them on Linux, and the adapter's view of them. Shared
// between the host's thread and the reader's.

#include <atomic>

namespace sim {

class InProcessDriver {
public:
    static constexpr int kLowLatencyFlag = 0x2000; // ASYNC_LOW_LATENCY

    // getError/setError: the errno each call fails with (0: it answers).
    explicit InProcessDriver(int flags = 0, int getError = 0, int setError = 0)
        : m_flags(flags), m_getError(getError), m_setError(setError) {}

    // 0, or the call's errno.
    int get(int& flags) const {
        if (m_getError)
            return m_getError;
        flags = m_flags;
        return 0;
    }
    int set(int flags) {
        if (m_setError)
            return m_setError;
        m_flags = flags;
        ++m_sets;
        return 0;
    }
    int flags() const { return m_flags; }
    int sets() const { return m_sets; }
    bool lowLatency() const { return (m_flags & kLowLatencyFlag) != 0; }

private:
    std::atomic<int> m_flags;
    std::atomic<int> m_sets{0};
    const int m_getError, m_setError;
};

} // namespace sim
