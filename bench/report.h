#pragma once

// The printed table of figures and the JSON file of the same.

#include "figure.h"

#include <QString>
#include <vector>

namespace bench {

// What else ran on the machine matters to every figure: the load average
// (/proc/loadavg, its first three fields) before and after.
struct MachineLoad {
    QString atStart;
    QString atEnd;
};
QString loadAverage();

// One row per figure (number, figure, measured, goal, met), then the notes.
QString resultTable(const std::vector<FigureResult>& results, const Settings& settings,
                    const MachineLoad& load);

// Throws BenchFailure when the file cannot be written.
void writeJson(const QString& path, const std::vector<FigureResult>& results,
               const Settings& settings, const MachineLoad& load);

} // namespace bench
