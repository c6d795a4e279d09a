#pragma once

// quar-zt-sim --cradles: a file naming the readers that are in their
// cradles, read at the start and again whenever it changes, so a tester, a
// test or a benchmark takes readers out and puts them back during a run.
// A missing or empty file means no reader is docked; replacing the file by
// a rename counts as a change like writing it.

#include "sim_reader.h"

#include <QByteArray>
#include <QFileSystemWatcher>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace simtool {

// What a cradles file says for `readers` readers: numbers separated by
// spaces, line ends or commas.
struct CradleList {
    std::vector<bool> docked; // reader 1 first
    QStringList ignored;      // entries naming no reader, as written
};
CradleList readCradleList(const QByteArray& text, int readers);

class CradleFile {
public:
    using Say = std::function<void(const QString& line)>;

    // readers must outlive this; `say` takes a line for standard error.
    CradleFile(const QString& file, const std::vector<std::unique_ptr<sim::SimReader>>& readers,
               Say say);
    CradleFile(const CradleFile&) = delete;
    CradleFile& operator=(const CradleFile&) = delete;

    // Puts the readers as the file says, quietly but for what it ignores,
    // and starts watching it; why it cannot be watched, if so.
    std::optional<QString> start();

private:
    void reread();
    void apply(const CradleList& list);

    QString m_file;
    const std::vector<std::unique_ptr<sim::SimReader>>& m_readers;
    Say m_say;
    QFileSystemWatcher m_watcher;
    // A shell's `>` empties the file before it writes: one reading once the
    // events of a change have come, not one between them.
    QTimer m_settle;
    // What was last acted on, so the same file read again says nothing.
    std::optional<QByteArray> m_seen;
    QString m_unreadable; // why the file could not be read last time
    bool m_started = false;
};

} // namespace simtool
