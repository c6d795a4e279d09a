#pragma once

// How clock and set-clock end on the clock they read back.

#include "reader_command.h"

namespace cli {

// A whole clock is also given in ISO 8601 with its offset, and its drift
// from the PC clock when it came under `key`: reader minus PC in whole
// seconds. One that is not whole fails the command (ops::clockStatus).
Ending clockEnding(const ReaderContext& c, const ops::Outcome& result, const QString& key);

} // namespace cli
