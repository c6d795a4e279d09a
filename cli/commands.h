#pragma once

// One subcommand over the operations core: the values it hands over, the
// questions asked before the reader is contacted, and what it adds to the
// report.

#include "cli_events.h"
#include "exit_codes.h"
#include "operations.h"
#include "options.h"
#include "output.h"
#include "report.h"
#include "terminal.h"

namespace cli {

struct CommandContext {
    const Invocation& invocation;
    ops::Port port; // the device to open; nothing when no port was given
    ops::Operations& ops;
    CliEvents& events;
    Report& report;
    Terminal& terminal;
    Output& output;
};

// Runs the reader command of the invocation (not "ports").
Ending runReaderCommand(const CommandContext& context);

} // namespace cli
