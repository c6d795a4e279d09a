// Figure 7: eight readers uploaded at once by eight quar-zt-cli processes,
// one per reader. Each reader's line should stay as busy as on its own; the
// eight processes together should cost little CPU.

#include "cli_process.h"
#include "figure.h"
#include "host.h"
#include "stats.h"

#include <QFile>
#include <QJsonObject>
#include <QTemporaryDir>

#include <memory>

namespace bench {

namespace {
constexpr int kReaders = 8;
constexpr double kGoalEfficiency = 0.98;
constexpr double kGoalCpuPercent = 5.0;

struct Round {
    std::vector<double> efficiency; // per reader: line time over first-to-last byte
    std::vector<double> span;       // per reader, s
    double lineTime = 0;            // s, of one reader
    double wall = 0;                // s, first start to last exit
    double cpu = 0;                 // s, user + system of the eight processes
    int damaged = 0;
};

Round runRound(int records) {
    const std::vector<std::string> sample = sampleRecords(records);
    std::vector<std::unique_ptr<sim::SimReader>> readers;
    for (int i = 0; i < kReaders; ++i) {
        readers.push_back(std::make_unique<sim::SimReader>(readerWith(sample)));
        readers.back()->setByteTime(kPacedLine.byteTime);
        readers.back()->setTurnaround(kPacedLine.turnaround);
    }
    QTemporaryDir dir;
    const auto path = [&dir](int i, const char* what) {
        return dir.filePath(QStringLiteral("reader%1.%2").arg(i).arg(QString::fromLatin1(what)));
    };

    const auto started = Clock::now();
    std::vector<pid_t> pids;
    pids.reserve(kReaders);
    for (int i = 0; i < kReaders; ++i)
        pids.push_back(spawnCli({QStringLiteral("upload"), path(i, "txt"), QStringLiteral("--json"),
                                 QStringLiteral("--port"),
                                 QString::fromStdString(readers[std::size_t(i)]->portName())},
                                path(i, "json"), "parallel"));
    Round r;
    std::vector<CliExit> exits;
    for (const pid_t pid : pids) {
        exits.push_back(waitForCli(pid, "parallel"));
        r.cpu += exits.back().cpu;
    }
    r.wall = toSeconds(Clock::now() - started);

    for (int i = 0; i < kReaders; ++i) {
        const sim::SimReader& reader = *readers[std::size_t(i)];
        const CliExit& exit = exits[std::size_t(i)];
        const QString message =
            readJsonObject(path(i, "json")).value(QStringLiteral("message")).toString();
        if (exit.code() == kCliCommError)
            throw UploadFailed("parallel: an upload failed: " + message.toStdString(), message,
                               endsInAnsweredRequest(reader.trace()));
        if (!exit.ok())
            throw BenchFailure("parallel: quar-zt-cli ended with " + exit.text() + ": " +
                               message.toStdString());
        QFile file(path(i, "txt"));
        r.damaged +=
            damagedRecords(file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray(), sample);
        const LineUse line = lineUse(reader.trace(), "parallel");
        r.lineTime = line.lineTime;
        r.span.push_back(line.span());
        r.efficiency.push_back(line.efficiency());
    }
    return r;
}
} // namespace

FigureResult parallelCli(const Settings& settings) {
    const int records = settings.smoke ? 5 : 100;
    std::vector<double> worst, median8, cpuPercent, wall, cpu;
    double lineTime = 0;
    Retries retries;
    for (int i = 0; i < settings.repeat; ++i) {
        const Round r = retryFailedUploads([&] { return runRound(records); }, retries);
        worst.push_back(minimum(r.efficiency));
        median8.push_back(median(r.efficiency));
        cpuPercent.push_back(100.0 * r.cpu / r.wall);
        wall.push_back(r.wall);
        cpu.push_back(r.cpu);
        lineTime = r.lineTime;
        retries.damaged += r.damaged;
    }
    const double efficiency = median(worst);
    const double percent = median(cpuPercent);

    FigureResult f;
    f.key = QStringLiteral("parallel_cli");
    f.title =
        QStringLiteral("8 readers at once, 8 quar-zt-cli uploads of %1 x 40 chars").arg(records);
    f.measured = QStringLiteral("worst line efficiency %1; CPU of the 8: %2 % of one core "
                                "(%3 s in %4 s)")
                     .arg(efficiency, 0, 'f', 3)
                     .arg(percent, 0, 'f', 2)
                     .arg(median(cpu), 0, 'f', 2)
                     .arg(median(wall), 0, 'f', 2);
    f.goal =
        QStringLiteral(">= %1 each; < %2 %").arg(kGoalEfficiency, 0, 'f', 2).arg(kGoalCpuPercent);
    f.met = efficiency >= kGoalEfficiency && percent < kGoalCpuPercent;
    f.values = {
        {QStringLiteral("worst_efficiency"), rounded(efficiency, 4)},
        {QStringLiteral("run_worst_efficiency"), toJson(worst, 4)},
        {QStringLiteral("run_median_efficiency"), toJson(median8, 4)},
        {QStringLiteral("cpu_percent_of_one_core"), rounded(percent, 2)},
        {QStringLiteral("run_cpu_percent"), toJson(cpuPercent, 2)},
        {QStringLiteral("run_cpu_s"), toJson(cpu)},
        {QStringLiteral("run_wall_s"), toJson(wall)},
        {QStringLiteral("line_time_s"), rounded(lineTime)},
        {QStringLiteral("readers"), kReaders},
        {QStringLiteral("records"), records},
        {QStringLiteral("runs"), settings.repeat},
    };
    retries.addTo(f.values);
    f.note = QStringLiteral(
        "Line efficiency: a reader's line time (every byte both ways at 9600 baud) over the time "
        "from its first byte to its last; the worst of the eight. CPU: user and system time of "
        "the eight processes, start-up included, over the wall time from the first start to the "
        "last exit.");
    if (const QString retried = retries.note(); !retried.isEmpty())
        f.note += QLatin1Char(' ') + retried;
    return f;
}

} // namespace bench
