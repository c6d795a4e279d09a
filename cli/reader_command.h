#pragma once

// What every command on the one reader of --port or --com shares: the
// operations on a link of the core's, the events shown on the terminal, the
// report printed at the end (lines, or the JSON object), and the ways a
// handler ends.

#include "cli_events.h"
#include "command.h"
#include "exit_codes.h"
#include "operations.h"
#include "output.h"
#include "report.h"
#include "terminal.h"

#include <functional>

namespace cli {

struct ReaderContext {
    const SharedOptions& shared;
    ops::Port port; // the device to open; nothing when no port was given
    ops::Operations& ops;
    CliEvents& events;
    Report& report;
    Terminal& terminal;
    Output& output;
};

using ReaderHandler = std::function<Ending(const ReaderContext&)>;

struct ReaderMode {
    // Standard output carries the records (upload -): every message goes to
    // standard error, the report too.
    bool stdoutTaken = false;
    // A progress bar on standard error while records come.
    bool progress = false;
};

// Runs handler; returns the exit code.
int runOnReader(Runtime& runtime, const ReaderHandler& handler, ReaderMode mode = {});

// A run that fills the command's report, with no operation of its own
// (ports): the report printed at the end as lines or JSON.
int runReported(Runtime& runtime, const std::function<Ending(Report&)>& body,
                bool stdoutTaken = false);

// The ending of an operation's outcome.
Ending ended(const ops::Outcome& result);
// The operation went through, but what it read back is not what was meant:
// said as the operation's own failures are, naming the device.
Ending failed(const ReaderContext& c, const ops::Outcome& result, ops::Status status,
              const char* text);
// Refused before the reader is contacted: the command line asked for
// something this run cannot do.
Ending refuse(const ReaderContext& c, const QString& text);
// An erasing command that could not be confirmed.
Ending needsYes(const ReaderContext& c);

} // namespace cli
