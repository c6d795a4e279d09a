#include "alert_program.h"

#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTimer>

#include <algorithm>

namespace fleet {

ProgramFound findProgram(const QString& name) {
    using Problem = ProgramFound::Problem;
    const bool bare =
        !name.isEmpty() && !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\'));
    if (bare) {
        const QString found = QStandardPaths::findExecutable(name);
        if (found.isEmpty())
            return {{}, Problem::NotOnPath};
        return {QFileInfo(found).absoluteFilePath(), Problem::None};
    }
    if (name.isEmpty() || QDir::isRelativePath(name))
        return {{}, Problem::Relative};
    const QFileInfo info(name);
    if (!info.exists())
        return {{}, Problem::Missing};
    if (!info.isFile())
        return {{}, Problem::NotAFile};
    if (!info.isExecutable())
        return {{}, Problem::NotExecutable};
    return {info.absoluteFilePath(), Problem::None};
}

struct AlertProgram::Run {
    QProcess process;
    QTimer limit;
    Ended ended;
    bool timedOut = false;
    bool stopped = false;
    bool over = false;
};

AlertProgram::AlertProgram(QString path, std::chrono::milliseconds limit)
    : m_path(std::move(path)), m_limit(limit) {}

AlertProgram::~AlertProgram() {
    for (const auto& run : m_runs) {
        run->over = true;
        run->process.kill();
        run->process.waitForFinished(2000);
    }
}

void AlertProgram::run(const QByteArray& input, Ended ended) {
    // Not while one of them tells its end.
    if (!m_ending)
        m_done.clear();
    m_runs.push_back(std::make_unique<Run>());
    Run& run = *m_runs.back();
    run.ended = std::move(ended);
    QProcess& p = run.process;
    p.setProgram(m_path);
    p.setArguments({});
    p.setStandardOutputFile(QProcess::nullDevice());
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    run.limit.setSingleShot(true);
    QObject::connect(&run.limit, &QTimer::timeout, &p, [&run] {
        run.timedOut = true;
        run.process.kill();
    });
    QObject::connect(&p, &QProcess::finished, &p,
                     [this, &run](int code, QProcess::ExitStatus status) {
                         ProgramEnd end;
                         if (run.stopped)
                             end.how = ProgramEnd::How::Stopped;
                         else if (run.timedOut)
                             end.how = ProgramEnd::How::TimedOut;
                         else if (status == QProcess::CrashExit)
                             end.how = ProgramEnd::How::Crashed;
                         end.exitCode = code;
                         if (end.how == ProgramEnd::How::Crashed)
                             end.reason = run.process.errorString();
                         endRun(run, end);
                     });
    QObject::connect(&p, &QProcess::errorOccurred, &p, [this, &run](QProcess::ProcessError e) {
        if (e == QProcess::FailedToStart)
            endRun(run, {ProgramEnd::How::CouldNotStart, 0, run.process.errorString()});
    });
    run.limit.start(m_limit);
    p.start(QIODevice::ReadWrite);
    if (run.over)
        return;
    // Taken once the program runs; one that does not read it loses nothing.
    p.write(input);
    p.closeWriteChannel();
}

void AlertProgram::endRun(Run& run, ProgramEnd end) {
    if (std::exchange(run.over, true))
        return;
    run.limit.stop();
    const auto it = std::find_if(m_runs.begin(), m_runs.end(),
                                 [&run](const auto& r) { return r.get() == &run; });
    if (it != m_runs.end())
        m_done.splice(m_done.end(), m_runs, it);
    if (run.ended) {
        const bool outer = !std::exchange(m_ending, true);
        run.ended(end);
        if (outer)
            m_ending = false;
    }
    if (m_runs.empty() && m_idle)
        m_idle();
}

void AlertProgram::finish(std::chrono::milliseconds limit) {
    if (!m_runs.empty()) {
        QEventLoop loop;
        m_deadline = std::make_unique<QTimer>();
        m_deadline->setSingleShot(true);
        QObject::connect(m_deadline.get(), &QTimer::timeout, &loop, &QEventLoop::quit);
        m_idle = [&loop] { loop.quit(); };
        m_deadline->start(limit);
        loop.exec();
        m_idle = nullptr;
        m_deadline.reset();
    }
    while (!m_runs.empty()) {
        Run& run = *m_runs.front();
        run.stopped = true;
        run.process.kill();
        // finished() is handled within the wait; one that never comes still
        // ends the run.
        if (!run.process.waitForFinished(2000))
            endRun(run, {ProgramEnd::How::Stopped, 0, {}});
    }
    m_done.clear();
}

void AlertProgram::hurry(std::chrono::milliseconds limit) {
    if (m_deadline && m_deadline->remainingTimeAsDuration() > limit)
        m_deadline->start(limit);
}

} // namespace fleet
