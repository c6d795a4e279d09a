#pragma once

// What each figure reports and the settings every figure runs under. One
// function per figure, each in its own file; main.cpp holds the table of them.

#include <QJsonObject>
#include <QString>
#include <stdexcept>

namespace bench {

struct Settings {
    bool smoke = false; // tiny sizes: proves the program works, measures nothing useful
    int repeat = 5;     // runs of each figure cheap enough to repeat; medians over them
};

struct FigureResult {
    QString key;      // name in the JSON file
    QString title;    // row of the printed table
    QString measured; // the figure as printed
    QString goal;     // the goal as printed
    bool met = false;
    QJsonObject values; // the numbers behind `measured`
    QString note;       // printed under the table when not empty
};

// The bench itself broke (an operation did not complete, a child failed):
// no figure can be given. Distinct from a missed goal.
struct BenchFailure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

FigureResult lineEfficiency(const Settings& settings);
FigureResult adapterLatency(const Settings& settings);
FigureResult hostTurnaround(const Settings& settings);
FigureResult waitCpu(const Settings& settings);
FigureResult eventLatency(const Settings& settings);
FigureResult memoryPeak(const Settings& settings);
FigureResult timeoutPrecision(const Settings& settings);
FigureResult parallelCli(const Settings& settings);
FigureResult parallelCollect(const Settings& settings);
FigureResult collect64(const Settings& settings);
FigureResult endToClear(const Settings& settings);
FigureResult verifiedCollect(const Settings& settings);
FigureResult watchIdleCpu(const Settings& settings);
FigureResult watchDockLatency(const Settings& settings);
FigureResult storeVerified(const Settings& settings);
FigureResult storeCollect64(const Settings& settings);

// The hidden option that starts the child mode below (without its "--").
inline constexpr char kMemoryChildOption[] = "memory-child";

// The hidden child mode of memoryPeak: uploads from the reader on `device`
// and prints the process's peak resident memory. Returns the exit code.
int runMemoryChild(const QString& device);

} // namespace bench
