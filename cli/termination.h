#pragma once

// SIGINT, SIGTERM and SIGHUP stop the run in an orderly way instead of
// killing it: the project's signal watcher hands each to the callback on
// the Qt thread, and the run remembers the first.

#include "signal_watcher.h"

#include <functional>

namespace cli {

class TerminationWatch {
public:
    explicit TerminationWatch(std::function<void(int)> onSignal);

    // The first signal that came, 0 for none. One that came but waits to be
    // handed over is handed over first: asked before each command, this
    // keeps a command from going out after the signal even where the run
    // pumps no events (a sleep between two commands).
    int received();

private:
    int m_signal = 0;
    shutdown::SignalWatcher m_watcher;
};

} // namespace cli
