#pragma once

// One piece of work on one reader's port (a poll, a collection) on a thread
// of its own with a link of its own, so that a silent adapter keeps no other
// waiting. The thread lives as long as the work: nothing runs between jobs.

#include "events.h"

#include <QObject>
#include <QThread>
#include <functional>
#include <memory>
#include <mutex>

namespace serial {
class ReaderLink;
}

namespace cli {

class ReaderJob : public QObject {
public:
    // Runs on the job's thread.
    using Work = std::function<void(serial::ReaderLink& link, ops::Events& events)>;

    // done runs on the thread that made the job, from its event loop, once
    // work has returned.
    ReaderJob(Work work, std::function<void()> done);
    // Stops the work as stop() does and waits for its end.
    ~ReaderJob() override;
    ReaderJob(const ReaderJob&) = delete;
    ReaderJob& operator=(const ReaderJob&) = delete;

    void start();
    // Any time, from the making thread: no command goes out any more and a
    // reply wait ends at once; an unlocked reader is still locked again.
    void stop();

private:
    Work m_work;
    std::unique_ptr<QThread> m_thread;
    std::mutex m_mutex;
    serial::ReaderLink* m_link = nullptr; // while the work runs
    bool m_stop = false;
};

} // namespace cli
