#pragma once

// quar-zt-cli collect: every reader at once, each in one opening of its
// port, reported as one line per reader and a total, or one JSON object.

#include "options.h"
#include "output.h"

#include <functional>

namespace cli {

struct CollectContext {
    const Invocation& invocation;
    Output& output;
    // The first termination signal so far, 0 for none.
    std::function<int()> signal;
    // Where the signal handler's stop goes while the readers work.
    std::function<void()>& onStop;
};

// Returns the exit code: 0 when every reader is done, else the highest
// among them.
int runCollect(const CollectContext& context);

} // namespace cli
