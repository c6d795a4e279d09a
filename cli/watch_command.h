#pragma once

// quar-zt-cli watch: the readers of one PC collected as they are docked.
// Every interval each adapter is asked whether a reader answers; a reader
// that newly answers is collected at once, as collect would, and not again
// until it has been taken out and put back.

#include "collect_command.h"

namespace cli {

// Returns the exit code: after a termination signal its code; with --once,
// 0 when every collection made was done, else the highest among them.
int runWatch(const CollectContext& context);

} // namespace cli
