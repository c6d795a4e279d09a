#pragma once

// Readers collected at once by one quar-zt-cli collect, each on a simulated
// line at 9600 baud: what figures 8 and 13 and the record store's figure for
// many readers are made of.

#include "figure.h"

#include <QJsonObject>
#include <QStringList>

#include "retries.h"

namespace bench {

inline constexpr double kGoalEfficiency = 0.98;
inline constexpr double kGoalWholeRun = 1.05;

// Medians over the runs.
struct Collected {
    int readers = 0, records = 0;
    double efficiency = 0, wholeRun = 0, cpuPercent = 0, cpuPerCharUs = 0;
    double span = 0, slowestLine = 0, cpu = 0, wall = 0;
    int peakThreads = 0, peakDescriptors = 0;
    QJsonObject values;
    Retries retries;
};

// `collect --out FOLDER --json` and extra, repeat times (settings.repeat
// when 0).
Collected collectAtOnce(const Settings& settings, int readers, int records,
                        const QStringList& extra = {}, int repeat = 0);

// "worst line efficiency ...; whole run ...; CPU ..."
QString measuredText(const Collected& c);

} // namespace bench
