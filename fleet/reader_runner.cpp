/*
 * Runs a piece of work on a thread of its own, with a link made there, and reports its end on the
 * thread that made the runner. The mutex guards m_stop and m_link, through which stop() reaches
 * the link from outside. ReaderGroup makes a runner for each index and keeps the caller in a local
 * event loop until the last has ended.
 */
#include "reader_runner.h"

#include "reader_link.h"

#include <QEventLoop>
#include <QTimer>
#include <utility>

namespace fleet {

namespace {
// The work's result says it all; nothing is asked or shown on the way but
// how far an upload is.
class RunnerEvents final : public ops::Events {
public:
    explicit RunnerEvents(std::atomic<int>& records) : m_records(records) {}
    void report(const ops::Outcome&) override {}
    bool confirm(Question) override { return false; }
    void uploadProgress(int records) override { m_records = records; }

private:
    std::atomic<int>& m_records;
};
} // namespace

ReaderRunner::ReaderRunner(Work work, std::function<void()> done,
                           std::shared_ptr<serial::LinkTrace> trace)
    : m_work(std::move(work)) {
    m_thread.reset(QThread::create([this, trace = std::move(trace)] {
        // Made on its own thread, so that its port and timer live there.
        serial::ReaderLink link;
        link.setTrace(trace);
        {
            const std::lock_guard lock(m_mutex);
            // A stop() before this point found no link and left the flag; one after it finds
            // m_link. Sharing the lock leaves no gap between the two.
            if (m_stop)
                link.abort();
            m_link = &link;
        }
        RunnerEvents events(m_records);
        m_work(link, events);
        const std::lock_guard lock(m_mutex);
        // Cleared under the lock while the link still exists, so stop() cannot abort a destroyed
        // one.
        m_link = nullptr;
    }));
    connect(m_thread.get(), &QThread::finished, this, std::move(done), Qt::QueuedConnection);
}

ReaderRunner::~ReaderRunner() {
    stop();
    // The thread uses this object's members, so it must end before they go.
    m_thread->wait();
}

void ReaderRunner::start() {
    m_thread->start();
}

void ReaderRunner::stop() {
    const std::lock_guard lock(m_mutex);
    m_stop = true;
    if (m_link)
        m_link->abort();
}

void ReaderGroup::run(const Work& work, const std::function<void()>& tick) {
    QEventLoop loop;
    // Needs no lock: the done callbacks are queued to this thread and count down here.
    int running = m_count;
    for (int i = 0; i < m_count; ++i) {
        m_runners.push_back(std::make_unique<ReaderRunner>(
            [&work, i](serial::ReaderLink& link, ops::Events& events) { work(i, link, events); },
            [&loop, &running] {
                if (--running == 0)
                    loop.quit();
            },
            m_traceFor ? m_traceFor(i) : nullptr));
        if (m_stop)
            m_runners.back()->stop();
    }
    QTimer ticker;
    if (tick) {
        QObject::connect(&ticker, &QTimer::timeout, &loop, tick);
        ticker.start(100);
    }
    for (const auto& runner : m_runners)
        runner->start();
    // With a count of 0 no callback would ever quit the loop.
    if (running > 0)
        loop.exec();
}

void ReaderGroup::stop() {
    m_stop = true;
    for (const auto& runner : m_runners)
        runner->stop();
}

int ReaderGroup::records(int index) const {
    return index < int(m_runners.size()) ? m_runners[size_t(index)]->records() : 0;
}

} // namespace fleet
