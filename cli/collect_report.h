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

// One reader's part of the report, for collect and for watch's events.
// signal: the first termination signal, 0 for none; absentOk: a port where
// no reader answered is absent (an empty cradle), not failed.
QString readerStatus(const ops::CollectResult& result, int signal, bool absentOk = false);
int readerExitCode(const ops::CollectResult& result, int signal, bool absentOk = false);
QJsonObject readerJson(const ReaderTarget& target, const ops::CollectResult& result, int signal,
                       bool absentOk = false);
// "label  device  done  3 records  file ...", made safe for a terminal.
QString readerLine(const ReaderTarget& target, const ops::CollectResult& result, int signal,
                   bool absentOk = false);
// A failure on one line for a person: its names, the status and step, the
// message and the detail; empty for a reader done (or absent).
QString readerFailure(const ReaderTarget& target, const ops::CollectResult& result, int signal,
                      bool absentOk = false);

// The one rule for a run of many readers: the highest exit code among them
// wins, and its status with it; 0 and "done" when none failed.
class HighestExit {
public:
    void add(int code, const QString& status = {}) {
        if (code > m_code) {
            m_code = code;
            m_status = status;
        }
    }
    int code() const { return m_code; }
    const QString& status() const { return m_status; }

private:
    int m_code = 0;
    QString m_status = QStringLiteral("done");
};

class CollectReport {
public:
    // signal: the first termination signal, 0 for none. absentOk: a port
    // where no reader answered is absent, not failed.
    CollectReport(const QList<ReaderTarget>& targets,
                  const std::vector<ops::CollectResult>& results, int signal,
                  bool absentOk = false);

    // 0 when every reader is done (or absent), else the highest exit code
    // among them.
    int exitCode() const;
    QJsonObject json() const;
    // One line per reader on standard output, then the total.
    void print(Output& output) const;
    // One line per failed reader: its names, the status and step, the
    // message and the detail.
    QStringList failures() const;

private:
    const QList<ReaderTarget>& m_targets;
    const std::vector<ops::CollectResult>& m_results;
    int m_signal;
    bool m_absentOk;
};

} // namespace cli
