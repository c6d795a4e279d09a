#pragma once

// quar-zt-cli as a process for the suites that run it: a scratch folder and
// configuration of its own, its output and exit code, and what a run leaves
// on the simulated reader's port. QUAR_ZT_CLI names the program.

#include "port_lock.h"
#include "sim_reader.h"

#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSerialPort>
#include <QTemporaryDir>
#include <QTest>

#include <chrono>
#include <functional>

struct CliRun {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

// A quick reader, as the window's tests use: unpaced, answering 10 ms after
// a command.
inline void quick(sim::SimReader& reader) {
    using namespace std::chrono_literals;
    reader.setByteTime(0us);
    reader.setTurnaround(10ms);
}

inline QJsonObject jsonOf(const QByteArray& text) {
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(text, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        qWarning("not one JSON object: %s", text.constData());
    return doc.object();
}

inline bool portReleased(const sim::SimReader& reader) {
    QSerialPort port(QString::fromStdString(reader.portName()));
    return port.open(QIODevice::ReadWrite);
}

// No lock file is left for the reader's port.
inline bool noLockLeft(const sim::SimReader& reader) {
    return !QFileInfo::exists(serial::portLockFile(QString::fromStdString(reader.portName())));
}

// The utility's process in a scratch folder with its own configuration.
class Cli {
public:
    Cli() {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_dir.filePath(QStringLiteral("config")));
        m_process.setProcessEnvironment(env);
        m_process.setWorkingDirectory(m_dir.path());
    }
    // A process a failed check leaves running is stopped as a signal stops
    // it, so it closes its port and takes its lock file with it.
    ~Cli() {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.terminate();
            m_process.waitForFinished(10000);
        }
    }
    Cli(const Cli&) = delete;
    Cli& operator=(const Cli&) = delete;

    QString path(const QString& name) const { return m_dir.filePath(name); }
    // The settings file this run's --com follows.
    QString settingsFile() const { return path(QStringLiteral("config/quar-zt/quar-zt.ini")); }
    QProcess& process() { return m_process; }
    pid_t pid() const { return pid_t(m_process.processId()); }

    // Runs in the child between fork and exec (standard channels, limits):
    // async-signal-safe calls only.
    void setChildSetup(const std::function<void()>& setup) {
        m_process.setChildProcessModifier(setup);
    }

    // keepInputOpen: standard input stays an open pipe that nothing is
    // written into after input.
    void start(const QStringList& args, const QByteArray& input = {}, bool keepInputOpen = false) {
        startProgram(QStringLiteral(QUAR_ZT_CLI), args, input, keepInputOpen);
    }
    // script: the utility's arguments in shell words, for bytes a QString
    // cannot carry; $1 is `first`.
    CliRun runShell(const QString& script, const QString& first) {
        startProgram(QStringLiteral("/bin/sh"),
                     {QStringLiteral("-c"), QStringLiteral("exec \"$0\" ") + script,
                      QStringLiteral(QUAR_ZT_CLI), first},
                     {});
        return finish();
    }
    void startProgram(const QString& program, const QStringList& args, const QByteArray& input,
                      bool keepInputOpen = false) {
        m_process.start(program, args);
        QVERIFY(m_process.waitForStarted());
        m_process.write(input);
        if (!keepInputOpen)
            m_process.closeWriteChannel();
    }
    // Waits as long as the run takes: a long one (the count limit's 32768
    // exchanges) takes a minute or more beside other work; the suite's own
    // time limit stops one that never ends.
    CliRun finish() {
        CliRun run;
        // A process already reaped (a wait for its output saw it end) makes
        // waitForFinished() answer false; its exit status still counts.
        if (m_process.state() != QProcess::NotRunning)
            m_process.waitForFinished(-1);
        if (m_process.state() != QProcess::NotRunning ||
            m_process.exitStatus() != QProcess::NormalExit)
            return run;
        run.exitCode = m_process.exitCode();
        run.out = m_process.readAllStandardOutput();
        run.err = m_process.readAllStandardError();
        return run;
    }
    CliRun run(const QStringList& args, const QByteArray& input = {}) {
        start(args, input);
        return finish();
    }

private:
    QTemporaryDir m_dir;
    QProcess m_process;
};
