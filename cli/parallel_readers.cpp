#include "parallel_readers.h"

#include "reader_link.h"

#include <QEventLoop>
#include <QThread>
#include <QTimer>
#include <mutex>

namespace cli {

namespace {
// What a reader's operation reports, kept for the calling thread.
class ReaderEvents final : public ops::Events {
public:
    explicit ReaderEvents(std::atomic<int>& records) : m_records(records) {}
    // A reader's outcome comes back in its result, for one report of all.
    void report(const ops::Outcome&) override {}
    bool confirm(Question) override { return false; }
    void uploadProgress(int records) override { m_records = records; }

private:
    std::atomic<int>& m_records;
};
} // namespace

struct ParallelReaders::Reader {
    std::unique_ptr<QThread> thread;
    std::atomic<int> records{0};
    // The link while the job runs, for stop() to reach from this thread.
    std::mutex mutex;
    serial::ReaderLink* link = nullptr;
};

ParallelReaders::ParallelReaders(int count) {
    for (int i = 0; i < count; ++i)
        m_readers.push_back(std::make_unique<Reader>());
}

ParallelReaders::~ParallelReaders() {
    stop();
    for (const auto& reader : m_readers) {
        if (reader->thread)
            reader->thread->wait();
    }
}

void ParallelReaders::run(const Job& job, const std::function<void()>& tick) {
    QEventLoop loop;
    int running = int(m_readers.size());
    for (int i = 0; i < int(m_readers.size()); ++i) {
        Reader& r = *m_readers[size_t(i)];
        r.thread.reset(QThread::create([this, &job, &r, i] {
            // Made on its own thread, so that its port and timer live there.
            serial::ReaderLink link;
            {
                const std::lock_guard lock(r.mutex);
                r.link = &link;
            }
            if (m_stop)
                link.abort();
            ReaderEvents events(r.records);
            job(i, link, events);
            const std::lock_guard lock(r.mutex);
            r.link = nullptr;
        }));
        QObject::connect(r.thread.get(), &QThread::finished, &loop, [&loop, &running] {
            if (--running == 0)
                loop.quit();
        });
    }
    QTimer ticker;
    if (tick) {
        QObject::connect(&ticker, &QTimer::timeout, &loop, tick);
        ticker.start(100);
    }
    for (const auto& reader : m_readers)
        reader->thread->start();
    if (running > 0)
        loop.exec();
    for (const auto& reader : m_readers)
        reader->thread->wait();
}

void ParallelReaders::stop() {
    if (m_stop.exchange(true))
        return;
    for (const auto& reader : m_readers) {
        const std::lock_guard lock(reader->mutex);
        if (reader->link)
            reader->link->abort();
    }
}

int ParallelReaders::records(int index) const {
    return m_readers.at(size_t(index))->records;
}

} // namespace cli
