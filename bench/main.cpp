// quar-zt-bench: runs the real window offscreen against simulated readers on
// pseudo-terminals, prints each figure against its goal and writes them as
// JSON. Exits non-zero only when the bench itself broke; a missed goal is a
// result.

#include "figure.h"
#include "options.h"
#include "report.h"

#include <QApplication>
#include <cstdio>
#include <exception>
#include <vector>

namespace {
struct FigureEntry {
    const char* key;
    bench::FigureResult (*run)(const bench::Settings&);
};

// In the order they are printed.
constexpr FigureEntry kFigures[] = {
    {"line_efficiency", bench::lineEfficiency},
    {"host_turnaround", bench::hostTurnaround},
    {"wait_cpu", bench::waitCpu},
    {"event_latency", bench::eventLatency},
    {"memory_peak", bench::memoryPeak},
    {"timeout_precision", bench::timeoutPrecision},
    {"parallel_cli", bench::parallelCli},
    {"parallel_collect", bench::parallelCollect},
    {"end_to_clear", bench::endToClear},
    {"verified_collect", bench::verifiedCollect},
    {"watch_idle_cpu", bench::watchIdleCpu},
    {"watch_dock_latency", bench::watchDockLatency},
    {"adapter_latency", bench::adapterLatency},
    {"collect_64", bench::collect64},
    {"store_verified", bench::storeVerified},
    {"store_collect_64", bench::storeCollect64},
};

QStringList figureKeys() {
    QStringList keys;
    for (const FigureEntry& f : kFigures)
        keys << QString::fromLatin1(f.key);
    return keys;
}
} // namespace

int main(int argc, char* argv[]) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const bench::Options options = bench::parseOptions(app, figureKeys());
    if (options.memoryChild)
        return bench::runMemoryChild(*options.memoryChild);

    try {
        bench::MachineLoad load{bench::loadAverage(), {}};
        std::vector<bench::FigureResult> results;
        for (const FigureEntry& f : kFigures) {
            if (!options.figures.isEmpty() && !options.figures.contains(QLatin1String(f.key)))
                continue;
            std::fprintf(stderr, "running %s...\n", f.key);
            results.push_back(f.run(options.settings));
        }
        load.atEnd = bench::loadAverage();
        std::fputs(qPrintable(bench::resultTable(results, options.settings, load)), stdout);
        bench::writeJson(options.jsonPath, results, options.settings, load);
        std::printf("\nFigures written to %s\n", qPrintable(options.jsonPath));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "quar-zt-bench: %s\n", e.what());
        return 1;
    }
    return 0;
}
