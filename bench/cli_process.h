#pragma once

// quar-zt-cli as a child process, for the figures that measure the command
// line rather than the window, and what such a figure reads off a reader's
// line.

#include "sim_reader.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <string>
#include <sys/types.h>
#include <vector>

namespace bench {

inline constexpr int kCliCommError = 6; // quar-zt-cli's exit code for a communication error

// Starts quar-zt-cli with `args`, its standard output into `outPath` and
// nothing on its standard input; its standard error is ours. Throws
// BenchFailure, naming `figure`, when it cannot be started. `extraEnv`
// ("NAME=value") goes to its environment on top of ours.
pid_t spawnCli(const QStringList& args, const QString& outPath, const std::string& figure,
               const std::vector<std::string>& extraEnv = {});

struct CliExit {
    int status = 0;           // as wait() gives it
    double cpu = 0;           // s, user + system
    bool ok() const;          // exited with 0
    int code() const;         // the exit code; -1 when it did not exit
    std::string text() const; // "exit 6", "signal 9"
};
CliExit waitForCli(pid_t pid, const std::string& figure);

// The JSON object quar-zt-cli wrote to `path`; empty when there is none.
QJsonObject readJsonObject(const QString& path);

// A reader's line over one run: its line time (every byte both ways at 9600
// baud) against the time from its first byte to its last.
struct LineUse {
    double lineTime = 0; // s
    sim::Clock::time_point first, last;
    double span() const;
    double efficiency() const { return lineTime / span(); }
};
// Throws BenchFailure, naming `figure`, when nothing crossed the line.
LineUse lineUse(const std::vector<sim::LineByte>& trace, const std::string& figure);

} // namespace bench
