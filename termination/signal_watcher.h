#pragma once

// Turns termination requests into a call on the Qt thread. On POSIX systems
// these are the signals SIGTERM, SIGINT and SIGHUP: the handler only writes
// the signal's number into a pipe, and a notifier on the other end hands it
// to the callback from the event loop, where anything may be done. A signal
// that was ignored when the watcher started (nohup, or SIGINT in a shell's
// background job) stays ignored, as its starter asked. On Windows they are
// Ctrl+C (SIGINT), Ctrl+Break (SIGBREAK) and the console's closing, a logoff
// or a shutdown (SIGTERM), for the console and for the window alike, and a
// service's stop (SIGTERM, see requestTermination()).

#include <QObject>

#include <csignal>
#include <functional>
#include <memory>
#include <vector>

namespace termination {

// The requests a program ends on: SIGTERM, SIGINT and SIGHUP; on Windows
// SIGINT, SIGBREAK and SIGTERM.
std::vector<int> terminationSignals();

class SignalWatcher : public QObject {
    Q_OBJECT
public:
    // Gets the number of the signal that came, once for each.
    using Callback = std::function<void(int signalNumber)>;

    // Watches the signals until destroyed; their earlier handling then comes
    // back. One watcher at a time per process: a second throws
    // std::logic_error. Throws std::system_error when it cannot be set up.
    explicit SignalWatcher(Callback callback,
                           const std::vector<int>& watched = terminationSignals(),
                           QObject* parent = nullptr);
    ~SignalWatcher() override;
    SignalWatcher(const SignalWatcher&) = delete;
    SignalWatcher& operator=(const SignalWatcher&) = delete;

    // The first watched signal since this watcher started, 0 for none. Set
    // by the handler itself, so it holds at once, before the event loop has
    // handed the signal to the callback (a sleep between two commands).
    int firstSignal() const;

private:
    struct Platform;
    Callback m_callback;
    std::unique_ptr<Platform> d;
};

#ifdef Q_OS_WIN
// A stop from the service control manager, taken as the console's closing
// (SIGTERM) is. Asked before a watcher is installed, it holds as soon as one
// is: a service stopped while starting stops at its first chance.
void requestTermination();
#endif

} // namespace termination
