#include "write_signals.h"

namespace termination {

// Windows raises no signal for a failed write: the write reports it.
void ignoreWriteSignals() {}

} // namespace termination
