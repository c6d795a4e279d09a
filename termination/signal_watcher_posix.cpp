#include "signal_watcher.h"

#include <QSocketNotifier>

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <stdexcept>
#include <system_error>
#include <unistd.h>

namespace termination {

namespace {
// What a signal handler can reach is process-wide: the pipe's write end, or
// -1 while no watcher is installed, and the first signal that came.
std::atomic<int> writeEnd{-1};
std::atomic<int> firstCaught{0};
static_assert(std::atomic<int>::is_always_lock_free, "the handler may only use lock-free atomics");

extern "C" void onSignal(int number) {
    const int savedErrno = errno;
    int none = 0;
    firstCaught.compare_exchange_strong(none, number);
    const int fd = writeEnd.load(std::memory_order_relaxed);
    if (fd >= 0) {
        const auto byte = static_cast<unsigned char>(number);
        // A full pipe drops the byte: the signals already waiting say enough.
        [[maybe_unused]] const ssize_t written = ::write(fd, &byte, 1);
    }
    errno = savedErrno;
}
} // namespace

std::vector<int> terminationSignals() {
    return {SIGTERM, SIGINT, SIGHUP};
}

struct SignalWatcher::Platform {
    struct Previous {
        int number;
        struct sigaction action;
    };
    std::vector<Previous> previous;
    int readEnd = -1;
    int writeEnd = -1;
    std::unique_ptr<QSocketNotifier> notifier;
};

SignalWatcher::SignalWatcher(Callback callback, const std::vector<int>& watched, QObject* parent)
    : QObject(parent), m_callback(std::move(callback)), d(std::make_unique<Platform>()) {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0)
        throw std::system_error(errno, std::generic_category(), "signal pipe");
    int expected = -1;
    if (!writeEnd.compare_exchange_strong(expected, ends[1])) {
        ::close(ends[0]);
        ::close(ends[1]);
        throw std::logic_error("a signal watcher is already installed");
    }
    firstCaught.store(0);
    d->readEnd = ends[0];
    d->writeEnd = ends[1];
    d->notifier = std::make_unique<QSocketNotifier>(d->readEnd, QSocketNotifier::Read);
    connect(d->notifier.get(), &QSocketNotifier::activated, this, [this] {
        unsigned char numbers[64];
        const ssize_t n = ::read(d->readEnd, numbers, sizeof numbers);
        // A copy: the callback may end this watcher too.
        const Callback callback = m_callback;
        for (ssize_t i = 0; i < n; ++i)
            callback(numbers[i]);
    });

    for (const int number : watched) {
        struct sigaction previous {};
        if (::sigaction(number, nullptr, &previous) != 0 || previous.sa_handler == SIG_IGN)
            continue;
        struct sigaction action {};
        action.sa_handler = onSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        if (::sigaction(number, &action, &previous) == 0)
            d->previous.push_back({number, previous});
    }
}

SignalWatcher::~SignalWatcher() {
    for (auto it = d->previous.rbegin(); it != d->previous.rend(); ++it)
        ::sigaction(it->number, &it->action, nullptr);
    writeEnd.store(-1);
    d->notifier.reset();
    ::close(d->readEnd);
    ::close(d->writeEnd);
}

int SignalWatcher::firstSignal() const {
    return firstCaught.load();
}

} // namespace termination
