#include "signal_watcher.h"

#include <QSocketNotifier>

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <stdexcept>
#include <system_error>
#include <unistd.h>

namespace shutdown {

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

SignalWatcher::SignalWatcher(Callback callback, const std::vector<int>& watched, QObject* parent)
    : QObject(parent), m_callback(std::move(callback)) {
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
    m_readEnd = ends[0];
    m_writeEnd = ends[1];
    m_notifier = std::make_unique<QSocketNotifier>(m_readEnd, QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, &SignalWatcher::deliver);

    for (const int number : watched) {
        struct sigaction previous {};
        if (::sigaction(number, nullptr, &previous) != 0 || previous.sa_handler == SIG_IGN)
            continue;
        struct sigaction action {};
        action.sa_handler = onSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        if (::sigaction(number, &action, &previous) == 0)
            m_previous.push_back({number, previous});
    }
}

SignalWatcher::~SignalWatcher() {
    for (auto it = m_previous.rbegin(); it != m_previous.rend(); ++it)
        ::sigaction(it->number, &it->action, nullptr);
    writeEnd.store(-1);
    m_notifier.reset();
    ::close(m_readEnd);
    ::close(m_writeEnd);
}

int SignalWatcher::firstSignal() const {
    return firstCaught.load();
}

void SignalWatcher::deliver() {
    unsigned char numbers[64];
    const ssize_t n = ::read(m_readEnd, numbers, sizeof numbers);
    // A copy: the callback may end this watcher too.
    const Callback callback = m_callback;
    for (ssize_t i = 0; i < n; ++i)
        callback(numbers[i]);
}

} // namespace shutdown
