#include "reader_job.h"

#include "reader_link.h"

#include <utility>

namespace cli {

namespace {
// The work's result says it all; nothing is asked or shown on the way.
class QuietEvents final : public ops::Events {
public:
    void report(const ops::Outcome&) override {}
    bool confirm(Question) override { return false; }
};
} // namespace

ReaderJob::ReaderJob(Work work, std::function<void()> done) : m_work(std::move(work)) {
    m_thread.reset(QThread::create([this] {
        // Made on its own thread, so that its port and timer live there.
        serial::ReaderLink link;
        {
            const std::lock_guard lock(m_mutex);
            if (m_stop)
                link.abort();
            m_link = &link;
        }
        QuietEvents events;
        m_work(link, events);
        const std::lock_guard lock(m_mutex);
        m_link = nullptr;
    }));
    connect(m_thread.get(), &QThread::finished, this, std::move(done), Qt::QueuedConnection);
}

ReaderJob::~ReaderJob() {
    stop();
    m_thread->wait();
}

void ReaderJob::start() {
    m_thread->start();
}

void ReaderJob::stop() {
    const std::lock_guard lock(m_mutex);
    m_stop = true;
    if (m_link)
        m_link->abort();
}

} // namespace cli
