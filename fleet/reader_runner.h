#pragma once

// One piece of work on one reader's port (a poll, a collection) on a thread
// of its own with a link of its own, so that a silent adapter keeps no other
// waiting. The thread lives as long as the work: nothing runs between jobs.
// The one place a link is made for a reader's thread, published for a stop
// from outside, and aborted.

#include "events.h"

#include <QObject>
#include <QThread>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace serial {
class LinkTrace;
class ReaderLink;
} // namespace serial

namespace fleet {

class ReaderRunner : public QObject {
public:
    // Runs on the runner's thread; events counts the records uploaded and
    // asks nothing.
    using Work = std::function<void(serial::ReaderLink& link, ops::Events& events)>;

    // done runs on the thread that made the runner, from its event loop,
    // once work has returned. trace: where the link tells its bytes, if
    // anywhere.
    ReaderRunner(Work work, std::function<void()> done,
                 std::shared_ptr<serial::LinkTrace> trace = nullptr);
    // Stops the work as stop() does and waits for its end.
    ~ReaderRunner() override;
    ReaderRunner(const ReaderRunner&) = delete;
    ReaderRunner& operator=(const ReaderRunner&) = delete;

    void start();
    // Any time, from the making thread, also before start(): no command goes
    // out any more and a reply wait ends at once; an unlocked reader is still
    // locked again.
    void stop();
    // The records the work has uploaded so far.
    int records() const { return m_records; }

private:
    Work m_work;
    std::unique_ptr<QThread> m_thread;
    std::mutex m_mutex;
    serial::ReaderLink* m_link = nullptr; // while the work runs
    bool m_stop = false;
    std::atomic<int> m_records{0};
};

// Several readers at once, one runner each, for the commands that work on a
// fixed set (collect, the probe): the calling thread keeps its event loop,
// so termination signals and the progress display go on meanwhile.
class ReaderGroup {
public:
    using Work = std::function<void(int index, serial::ReaderLink& link, ops::Events& events)>;
    // The trace of the reader at index; nothing for none.
    using TraceFor = std::function<std::shared_ptr<serial::LinkTrace>(int index)>;

    explicit ReaderGroup(int count, TraceFor traceFor = {})
        : m_count(count), m_traceFor(std::move(traceFor)) {}
    ReaderGroup(const ReaderGroup&) = delete;
    ReaderGroup& operator=(const ReaderGroup&) = delete;

    // Runs work for every reader at once and returns when all have ended.
    // tick runs on this thread about ten times a second meanwhile.
    void run(const Work& work, const std::function<void()>& tick = {});
    // From this thread, any time: every reader stops before its next command
    // and any reply wait ends at once.
    void stop();
    int records(int index) const;

private:
    int m_count;
    TraceFor m_traceFor;
    bool m_stop = false;
    std::vector<std::unique_ptr<ReaderRunner>> m_runners;
};

} // namespace fleet
