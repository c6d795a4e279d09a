#pragma once

// What a collect shows: each reader's count on a terminal while it runs,
// then one line per reader and a total, or one JSON object for scripts.

#include "collection.h"
#include "output.h"
#include "reader_targets.h"

#include <QElapsedTimer>
#include <QJsonObject>
#include <functional>
#include <vector>

namespace cli {

// A line per reader on standard error, cut to the terminal's width and
// redrawn in place; nothing when standard error is no terminal.
class CollectProgress {
public:
    using Count = std::function<int(int index)>;
    CollectProgress(const QList<ReaderTarget>& targets, bool enabled);
    void draw(const Count& records);
    // Draws the final counts once, if anything was drawn.
    void finish(const Count& records);

private:
    void render(const Count& records);

    const QList<ReaderTarget>& m_targets;
    bool m_enabled;
    int m_rows = 0; // drawn last time
};

// One reader's part of the report, for collect and for watch's events;
// signal: the first termination signal, 0 for none.
QJsonObject readerJson(const ReaderTarget& target, const ops::CollectResult& result, int signal);
// "label  device  done  3 records  file ...", made safe for a terminal.
QString readerLine(const ReaderTarget& target, const ops::CollectResult& result, int signal);
// A failure's message and detail for standard error, its lines indented
// under the device; empty when there is nothing to say.
QString readerProblem(const ReaderTarget& target, const ops::CollectResult& result);
int readerExitCode(const ops::CollectResult& result, int signal);

class CollectReport {
public:
    // signal: the first termination signal, 0 for none.
    CollectReport(const QList<ReaderTarget>& targets,
                  const std::vector<ops::CollectResult>& results, int signal);

    // 0 when every reader is done, else the highest exit code among them.
    int exitCode() const;
    QJsonObject json() const;
    // One line per reader on standard output, each failure's message and
    // detail on standard error, then the total.
    void print(Output& output) const;

private:
    int exitOf(const ops::CollectResult& result) const;

    const QList<ReaderTarget>& m_targets;
    const std::vector<ops::CollectResult>& m_results;
    int m_signal;
};

} // namespace cli
