#pragma once

// quar-zt-cli collect: every reader at once, each in one opening of its
// port, reported as one line per reader and a total, or one JSON object.

#include "collect_request.h"
#include "exit_codes.h"
#include "options.h"
#include "output.h"

#include <QDateTime>
#include <functional>
#include <optional>

namespace cli {

struct CollectContext {
    const Invocation& invocation;
    Output& output;
    // The first termination signal so far, 0 for none.
    std::function<int()> signal;
    // Where the signal handler's stop goes while the readers work.
    std::function<void()>& onStop;
};

struct Refusal {
    Ending ending;
    QString message;            // empty for a stop
    bool reportRefused = false; // --report's file is what is refused
};

// What every command that collects checks before any reader is contacted:
// the folder, each target's file name at `at`, --report's file, then the
// password file, read into plan. Why not, when one fails.
std::optional<Refusal> preparePlan(const CollectContext& context,
                                   const QList<ReaderTarget>& targets, CollectPlan& plan,
                                   const QDateTime& at);

// Returns the exit code: 0 when every reader is done, else the highest
// among them.
int runCollect(const CollectContext& context);

} // namespace cli
