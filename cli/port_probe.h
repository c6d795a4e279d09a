#pragma once

// ports --probe: which of the adapters holds a reader, found by identifying
// each at the same time. Opt-in, since it sends the identify command to
// whatever hangs on the line; built-in ports only when asked for.

#include "exit_codes.h"
#include "output.h"
#include "report.h"

#include <functional>

namespace trace {
class Tracing;
}

namespace cli {

struct ProbeOptions {
    bool json = false;
    QString byIdRoot; // --by-id: the stable names looked for there instead
    bool includeBuiltIn = false;
};

// Probes, prints a line per port (or fills the report's "ports" array),
// and ends done even when no reader answered: that is what it found out.
Ending probePorts(const ProbeOptions& options, Report& report, Output& output,
                  std::function<void()>& onStop, trace::Tracing* tracing);

} // namespace cli
