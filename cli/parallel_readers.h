#pragma once

// Several readers at once, each on a thread of its own with a link of its
// own: a reader's exchange waits on its own line only. The calling thread
// keeps its event loop, so termination signals and the progress display go
// on while the readers work.

#include "events.h"

#include <QString>
#include <atomic>
#include <functional>
#include <memory>
#include <vector>

namespace serial {
class ReaderLink;
}

namespace cli {

class ParallelReaders {
public:
    // The work for reader `index`, run on its own thread; events reports
    // its progress and says when to stop.
    using Job = std::function<void(int index, serial::ReaderLink& link, ops::Events& events)>;

    explicit ParallelReaders(int count);
    ~ParallelReaders();
    ParallelReaders(const ParallelReaders&) = delete;
    ParallelReaders& operator=(const ParallelReaders&) = delete;

    // Runs job for every reader at once and returns when all have ended.
    // tick runs on this thread about ten times a second meanwhile.
    void run(const Job& job, const std::function<void()>& tick = {});

    // From this thread, any time: every reader stops before its next command
    // and any reply wait ends at once. Only the first call counts.
    void stop();
    bool stopped() const { return m_stop; }

    // The records a reader has uploaded so far.
    int records(int index) const;

private:
    struct Reader;
    std::vector<std::unique_ptr<Reader>> m_readers;
    std::atomic<bool> m_stop{false};
};

} // namespace cli
