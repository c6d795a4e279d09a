#pragma once

// The ports: the list the ports command prints, and the device a port
// option names.

#include "exit_codes.h"
#include "operations.h"
#include "options.h"
#include "report.h"

namespace cli {

// --port's device as given, or the device of --com's choice; nothing when
// neither was given.
ops::Port resolvePort(const Invocation& invocation);

// Prints the ports (one line each, or into the report's "ports" array for
// --json). Lists only: opens none.
Ending listPorts(const Invocation& invocation, Report& report);

} // namespace cli
