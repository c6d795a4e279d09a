#pragma once

// quar-zt-sim --log: every command the readers receive, written as it comes,
// and at the end each reader's use of its line: for checking from outside
// (a script, a test under Wine) what the utility sent and how fast.
//
//   <device> V\r
//   line <device> first_ms=<t> last_ms=<t> host_bytes=<n> reader_bytes=<n>
//
// Times are milliseconds on the steady clock from the log's start.

#include "sim_reader.h"

#include <QFile>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <memory>
#include <optional>
#include <vector>

namespace simtool {

class CommandLog {
public:
    // Opens the file at once, so that a log that cannot be written is found
    // before anything is served.
    explicit CommandLog(const QString& file);
    ~CommandLog();
    CommandLog(const CommandLog&) = delete;
    CommandLog& operator=(const CommandLog&) = delete;

    bool isOpen() const { return m_file.isOpen(); }
    QString errorString() const { return m_file.errorString(); }
    // What is logged: readers (which must outlive this) under the names
    // printed for them.
    void follow(const std::vector<std::unique_ptr<sim::SimReader>>& readers,
                const QStringList& devices);
    // Writes what came since the last call.
    void take();

private:
    struct LineUse {
        std::optional<sim::Clock::time_point> first, last;
        long long hostBytes = 0;
        long long readerBytes = 0;
    };

    QFile m_file;
    const std::vector<std::unique_ptr<sim::SimReader>>* m_readers = nullptr;
    QStringList m_devices;
    std::vector<LineUse> m_use;
    sim::Clock::time_point m_start = sim::Clock::now();
};

// What the readers record is taken off them as it comes, into the log, or
// forgotten now and then without one: days of traces would fill the memory.
// timer, readers and log must outlive the run of the event loop.
void keepTracesShort(QTimer& timer, const std::vector<std::unique_ptr<sim::SimReader>>& readers,
                     std::optional<CommandLog>& log);

} // namespace simtool
