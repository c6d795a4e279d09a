#include "signal_watcher.h"

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>

#include <atomic>
#include <mutex>
#include <stdexcept>
#include <utility>

#include <windows.h>

namespace termination {

namespace {
// What the console's handler thread can reach is process-wide, as a signal
// handler's is: the watcher while one is installed, and the first request.
std::mutex installedMutex;
SignalWatcher* installed = nullptr;
std::vector<int> installedSignals;
std::atomic<int> firstCaught{0};
// Set once the watcher is gone: the program has ended its work.
HANDLE finished = nullptr;
std::function<void(int)> post;
// A service stop that came while no watcher was installed.
bool stopPending = false;

int signalFor(DWORD type) {
    switch (type) {
    case CTRL_C_EVENT:
        return SIGINT;
    case CTRL_BREAK_EVENT:
        return SIGBREAK;
    default: // the console closed, a logoff, a shutdown
        return SIGTERM;
    }
}

// A request from the watched ones is noted at once and handed to the Qt
// thread; for the ones after which the system ends the process as soon as
// this returns, it waits (a few seconds at most) until the program has let
// go of the port and kept what it received.
BOOL WINAPI onConsoleEvent(DWORD type) {
    const int number = signalFor(type);
    {
        const std::lock_guard lock(installedMutex);
        if (!installed || std::find(installedSignals.begin(), installedSignals.end(), number) ==
                              installedSignals.end())
            return FALSE;
        int none = 0;
        firstCaught.compare_exchange_strong(none, number);
        post(number);
    }
    if (type == CTRL_CLOSE_EVENT || type == CTRL_LOGOFF_EVENT || type == CTRL_SHUTDOWN_EVENT)
        WaitForSingleObject(finished, 4000);
    return TRUE;
}

// The window's counterpart: a logoff or shutdown reaches a program without a
// console as a window message.
class SessionEnd final : public QAbstractNativeEventFilter {
public:
    explicit SessionEnd(std::function<void()> ending) : m_ending(std::move(ending)) {}
    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
        if (type != "windows_generic_MSG")
            return false;
        const MSG* msg = static_cast<const MSG*>(message);
        if (msg->message == WM_ENDSESSION && msg->wParam)
            m_ending();
        return false;
    }

private:
    std::function<void()> m_ending;
};
} // namespace

std::vector<int> terminationSignals() {
    return {SIGINT, SIGBREAK, SIGTERM};
}

struct SignalWatcher::Platform {
    std::unique_ptr<SessionEnd> sessionEnd;
};

SignalWatcher::SignalWatcher(Callback callback, const std::vector<int>& watched, QObject* parent)
    : QObject(parent), m_callback(std::move(callback)), d(std::make_unique<Platform>()) {
    {
        const std::lock_guard lock(installedMutex);
        if (installed)
            throw std::logic_error("a signal watcher is already installed");
        installed = this;
        installedSignals = watched;
        firstCaught.store(stopPending ? SIGTERM : 0);
        if (!finished)
            finished = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        ResetEvent(finished);
        post = [this](int number) {
            // Queued: it runs on this watcher's thread, from its event loop;
            // dropped should the watcher be gone by then.
            QMetaObject::invokeMethod(
                this,
                [this, number] {
                    const Callback callback = m_callback;
                    callback(number);
                },
                Qt::QueuedConnection);
        };
        if (std::exchange(stopPending, false))
            post(SIGTERM);
    }
    SetConsoleCtrlHandler(onConsoleEvent, TRUE);
    if (std::find(watched.begin(), watched.end(), SIGTERM) != watched.end() &&
        QCoreApplication::instance()) {
        d->sessionEnd = std::make_unique<SessionEnd>([this] {
            int none = 0;
            firstCaught.compare_exchange_strong(none, SIGTERM);
            // The session ends once this message is answered: no waiting for
            // the event loop.
            const Callback callback = m_callback;
            callback(SIGTERM);
        });
        QCoreApplication::instance()->installNativeEventFilter(d->sessionEnd.get());
    }
}

SignalWatcher::~SignalWatcher() {
    if (d->sessionEnd && QCoreApplication::instance())
        QCoreApplication::instance()->removeNativeEventFilter(d->sessionEnd.get());
    SetConsoleCtrlHandler(onConsoleEvent, FALSE);
    const std::lock_guard lock(installedMutex);
    installed = nullptr;
    installedSignals.clear();
    post = nullptr;
    SetEvent(finished);
}

void requestTermination() {
    const std::lock_guard lock(installedMutex);
    if (!installed) {
        stopPending = true;
        return;
    }
    int none = 0;
    firstCaught.compare_exchange_strong(none, SIGTERM);
    post(SIGTERM);
}

int SignalWatcher::firstSignal() const {
    return firstCaught.load();
}

} // namespace termination
