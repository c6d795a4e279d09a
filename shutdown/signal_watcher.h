#pragma once

// Turns termination signals into a call on the Qt thread. The signal handler
// only writes the signal's number into a pipe; a socket notifier on the
// other end hands it to the callback from the event loop, where anything may
// be done. A signal that was ignored when the watcher started (nohup, or
// SIGINT in a shell's background job) stays ignored, as its starter asked.

#include <QObject>

#include <csignal>
#include <functional>
#include <memory>
#include <vector>

class QSocketNotifier;

namespace shutdown {

class SignalWatcher : public QObject {
    Q_OBJECT
public:
    // Gets the number of the signal that came, once for each.
    using Callback = std::function<void(int signalNumber)>;

    // Watches the signals until destroyed; their earlier handling then comes
    // back. One watcher at a time per process: a second throws
    // std::logic_error. Throws std::system_error when no pipe can be made.
    explicit SignalWatcher(Callback callback,
                           const std::vector<int>& watched = {SIGTERM, SIGINT, SIGHUP},
                           QObject* parent = nullptr);
    ~SignalWatcher() override;
    SignalWatcher(const SignalWatcher&) = delete;
    SignalWatcher& operator=(const SignalWatcher&) = delete;

    // The first watched signal since this watcher started, 0 for none. Set
    // by the handler itself, so it holds at once, before the event loop has
    // handed the signal to the callback (a sleep between two commands).
    int firstSignal() const;

private:
    void deliver();

    struct Previous {
        int number;
        struct sigaction action;
    };

    Callback m_callback;
    std::vector<Previous> m_previous;
    int m_readEnd = -1;
    int m_writeEnd = -1;
    std::unique_ptr<QSocketNotifier> m_notifier;
};

} // namespace shutdown
