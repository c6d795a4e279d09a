#pragma once

// The ports: the list the ports command prints, and the device a port
// option names.

#include "exit_codes.h"
#include "operations.h"
#include "options.h"
#include "output.h"
#include "report.h"

namespace cli {

struct ChosenPort {
    ops::Port port; // nothing when neither option was given
    // Set when --com's device cannot be known: the settings file cannot be
    // used. The built-in port is never opened instead.
    std::optional<EarlyExit> refused;
};

// --port's device as given, or the device of --com's choice.
ChosenPort resolvePort(const Invocation& invocation);

// Prints the ports (one line each, or into the report's "ports" array for
// --json), each with its adapter's facts (driver, USB ids, serial number,
// latency timer) from the system's records. Lists only: opens none.
Ending listPorts(const Invocation& invocation, Report& report, Output& output);

} // namespace cli
