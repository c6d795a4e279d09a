#include "pty_adapter.h"

#include <system_error>

namespace sim {

PtyAdapter::PtyAdapter(const std::string& shimDir, shim::State initial,
                       std::chrono::milliseconds latency)
    : m_pty(std::make_shared<PtyLine>()), m_statePath(shim::statePath(shimDir, m_pty->path())) {
    if (m_statePath.empty() || !shim::writeState(m_statePath, initial))
        throw std::system_error(errno ? errno : EINVAL, std::generic_category(),
                                "simulated adapter state in " + shimDir);
    // Looked at as each packet begins, as the chip is programmed when the
    // driver is asked.
    m_line = std::make_shared<AdapterLine>(
        m_pty,
        [path = m_statePath] {
            shim::State s;
            return shim::readState(path, s) && (s.serial.flags & ASYNC_LOW_LATENCY) != 0;
        },
        latency);
}

PtyAdapter::~PtyAdapter() {
    ::unlink(m_statePath.c_str());
}

shim::State PtyAdapter::state() const {
    shim::State s;
    shim::readState(m_statePath, s);
    return s;
}

} // namespace sim
