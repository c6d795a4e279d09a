#pragma once

// SIGINT, SIGTERM and SIGHUP stop the run in an orderly way instead of
// killing it: the handler only records the signal and wakes the Qt thread
// through a pipe, where the callback runs. One instance at a time.

#include <QSocketNotifier>
#include <functional>
#include <memory>

namespace cli {

class TerminationWatch {
public:
    explicit TerminationWatch(std::function<void(int)> onSignal);
    ~TerminationWatch(); // the previous handlers come back
    TerminationWatch(const TerminationWatch&) = delete;
    TerminationWatch& operator=(const TerminationWatch&) = delete;

    // The first signal that came, 0 for none. Set by the handler itself, so
    // it holds before the callback has had its turn.
    int received() const;

private:
    std::function<void(int)> m_onSignal;
    std::unique_ptr<QSocketNotifier> m_notifier;
};

} // namespace cli
