#pragma once

// The ports: the list the ports command prints, and the device a port
// option names.

#include "command.h"
#include "exit_codes.h"
#include "operations.h"
#include "output.h"
#include "refusal.h"
#include "report.h"

namespace cli {

struct ChosenPort {
    ops::Port port; // nothing when neither option was given
    // Set when --com's device cannot be known: the settings file cannot be
    // used. The built-in port is never opened instead.
    std::optional<Refusal> refused;
};

// --port's device as given, or the device of --com's choice.
ChosenPort resolvePort(const SharedOptions& shared);

// Prints the ports (one line each, or into the report's "ports" array for
// --json), each with its adapter's facts (driver, USB ids, serial number,
// latency timer) from the system's records. Lists only: opens none.
Ending listPorts(bool json, Report& report, Output& output);

} // namespace cli
