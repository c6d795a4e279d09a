#pragma once

// The program a person is told through (watch --on-failure): run with one
// event on its standard input, no shell and no arguments, alongside the
// watch on its event loop. A program that hangs is killed after a time
// limit; one that fails is said, never waited for.

#include <QByteArray>
#include <QString>

#include <chrono>
#include <functional>
#include <list>
#include <memory>

class QProcess;
class QTimer;

namespace fleet {

// The program as it will be run: its absolute path, or why it cannot be.
struct ProgramFound {
    enum class Problem {
        None,
        Relative,      // a path, but not an absolute one
        NotOnPath,     // a name, and no such program on PATH
        Missing,       // nothing at the path
        NotAFile,      // a folder, a device
        NotExecutable, // no right to run it
    };
    QString path;
    Problem problem = Problem::None;
};

// name: an absolute path, or a name looked for on PATH (as a shell would,
// once, now). A relative path, a folder or a file without the right to run
// it is refused.
ProgramFound findProgram(const QString& name);

struct ProgramEnd {
    enum class How {
        Exited,        // exitCode holds its code
        CouldNotStart, // reason: the system's words
        Crashed,       // ended by a signal of its own
        TimedOut,      // killed at the time limit
        Stopped,       // killed when the watch ended
    };
    How how = How::Exited;
    int exitCode = 0;
    QString reason;
    bool ok() const { return how == How::Exited && exitCode == 0; }
};

class AlertProgram {
public:
    using Ended = std::function<void(const ProgramEnd& end)>;
    static constexpr std::chrono::seconds kTimeLimit{60};

    explicit AlertProgram(QString path, std::chrono::milliseconds limit = kTimeLimit);
    // Kills whatever still runs, telling nobody.
    ~AlertProgram();
    AlertProgram(const AlertProgram&) = delete;
    AlertProgram& operator=(const AlertProgram&) = delete;

    const QString& path() const { return m_path; }

    // Starts it with `input` on its standard input (closed after it); its
    // standard error is the watch's, its standard output goes nowhere.
    // ended runs from the event loop once it ended, or at once when it
    // could not be started.
    void run(const QByteArray& input, Ended ended);
    int running() const { return int(m_runs.size()); }

    // Waits on an event loop of its own until every program has ended or
    // `limit` passed, then kills those left (each ended as Stopped).
    void finish(std::chrono::milliseconds limit);
    // During finish(): wait no longer than `limit` from now.
    void hurry(std::chrono::milliseconds limit);

private:
    struct Run;
    void endRun(Run& run, ProgramEnd end);

    QString m_path;
    std::chrono::milliseconds m_limit;
    std::list<std::unique_ptr<Run>> m_runs;
    // Ended runs, not destroyed from within their own signals.
    std::list<std::unique_ptr<Run>> m_done;
    bool m_ending = false;              // within an Ended
    std::function<void()> m_idle;       // while finish() waits
    std::unique_ptr<QTimer> m_deadline; // while finish() waits
};

} // namespace fleet
