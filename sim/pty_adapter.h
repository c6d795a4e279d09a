#pragma once

// A simulated adapter on a pseudo-terminal (Linux), its driver answering the
// preloaded shim (serial_shim.h) from a state file in `shimDir`, removed
// with it. Hand `line` and `pty->path()` to a SimReader; a host preloaded
// with the shim and the folder in its environment opens `pty->path()`.

#include "adapter_line.h"
#include "pty_line.h"
#include "serial_shim.h"

#include <memory>
#include <string>

namespace sim {

class PtyAdapter {
public:
    // Throws std::system_error when no pseudo-terminal or state file can be had.
    explicit PtyAdapter(const std::string& shimDir, shim::State initial = shim::ftdiAdapter(),
                        std::chrono::milliseconds latency = AdapterModel::kDefaultLatency);
    ~PtyAdapter();
    PtyAdapter(const PtyAdapter&) = delete;
    PtyAdapter& operator=(const PtyAdapter&) = delete;

    const std::string& path() const { return m_pty->path(); }
    const std::shared_ptr<AdapterLine>& line() const { return m_line; }
    // What the driver holds now, as the shim left it.
    shim::State state() const;

private:
    std::shared_ptr<PtyLine> m_pty;
    std::string m_statePath;
    std::shared_ptr<AdapterLine> m_line;
};

} // namespace sim
