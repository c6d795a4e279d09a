// Figure 8: eight readers collected at once by one quar-zt-cli collect, each
// reader on a thread of that process. Each reader's line should stay as busy
// as on its own, and the whole run should take little more than the slowest
// line needs.

#include "cli_process.h"
#include "figure.h"
#include "host.h"
#include "stats.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <algorithm>
#include <map>
#include <memory>

namespace bench {

namespace {
// Also the number of report entries and output files that a run must show. The title and the note
// spell the eight out in words, so they have to change with it.
constexpr int kReaders = 8;
// Lower bound on the median, over the runs, of each run's worst reader.
constexpr double kGoalEfficiency = 0.98;
// Upper bound on the median ratio of the whole span to the slowest line time.
constexpr double kGoalWholeRun = 1.05;
const std::string kFigure = "parallel collect";

// What one successful collect gave. The ratios are left to parallelCollect, which pushes each
// value into a list with one entry per run.
struct Round {
    std::vector<double> efficiency; // per reader: line time over first-to-last byte
    double slowestLine = 0;         // s, the longest line time of the eight
    double wholeSpan = 0;           // s, first byte on any line to last byte on any line
    double startMs = 0;             // start of the process to the first byte on any line
    double endMs = 0;               // last byte on any line to the exit
    double firstSpreadMs = 0;       // first byte of the first line to that of the last
    double lastSpreadMs = 0;        // the same for the last bytes
    double wall = 0;                // s, start to exit
    double cpu = 0;                 // s, user + system of the process
    int damaged = 0;
};

// "port: message; detail" for every reader that failed, for the error.
std::string failures(const QJsonArray& said) {
    QStringList lines;
    for (const QJsonValue& v : said) {
        const QJsonObject o = v.toObject();
        // A missing exit code reads as 0, so such an entry is passed over as if its reader had
        // succeeded.
        if (o.value(QStringLiteral("exit")).toInt() == 0)
            continue;
        // The five texts are filled in by one arg call, so a percent sign inside a message is not
        // taken for a placeholder. Line breaks go last, over the whole text, to keep each reader
        // on one line.
        lines << QStringLiteral("%1: %2 at %3: %4; %5")
                     .arg(o.value(QStringLiteral("port")).toString(),
                          o.value(QStringLiteral("status")).toString(),
                          o.value(QStringLiteral("step")).toString(),
                          o.value(QStringLiteral("message")).toString(),
                          o.value(QStringLiteral("detail")).toString())
                     .replace(QLatin1Char('\n'), QLatin1Char(' '));
    }
    return lines.isEmpty() ? std::string("no reader said why")
                           : lines.join(QStringLiteral(" | ")).toStdString();
}

// Sets up the simulated readers, times one collect process over them, checks its report and its
// files, and only then works out the figures from the readers' traces. UploadFailed leaves here
// for failures worth another run; any other problem is a plain BenchFailure, which
// retryFailedUploads lets through.
Round runRound(int records) {
    const std::vector<std::string> sample = sampleRecords(records);
    std::vector<std::unique_ptr<sim::SimReader>> readers;
    // Leads from a port named in the report back to its simulated reader. The pointers stay good
    // while the vector grows, since only the owning unique_ptrs move.
    std::map<QString, const sim::SimReader*> byPort;
    // The empty third entry holds the place of the output folder, which does not exist yet.
    QStringList args{QStringLiteral("collect"), QStringLiteral("--out"), QString(),
                     QStringLiteral("--json")};
    for (int i = 0; i < kReaders; ++i) {
        readers.push_back(std::make_unique<sim::SimReader>(readerWith(sample)));
        readers.back()->setByteTime(kPacedLine.byteTime);
        readers.back()->setTurnaround(kPacedLine.turnaround);
        const QString port = QString::fromStdString(readers.back()->portName());
        byPort[port] = readers.back().get();
        args << QStringLiteral("--port") << port;
    }
    // Removed with its contents when this function returns or throws, so whatever is needed from
    // the files must be read before then.
    QTemporaryDir dir;
    const QString out = dir.filePath(QStringLiteral("out"));
    const QString jsonPath = dir.filePath(QStringLiteral("collect.json"));
    if (!dir.isValid() || !QDir().mkdir(out))
        throw BenchFailure(kFigure + ": cannot make a folder for the files in " +
                           dir.path().toStdString());
    // Ports were only appended, so the slot after --out is still at index 2.
    args[2] = out;

    // The two clock readings enclose spawning and waiting and nothing else: the wall time includes
    // process start-up but not the checks below.
    const auto started = Clock::now();
    const CliExit exit = waitForCli(spawnCli(args, jsonPath, kFigure), kFigure);
    const auto ended = Clock::now();

    // Read before the exit code is judged, because both error paths below quote the readers' own
    // messages.
    const QJsonObject said = readJsonObject(jsonPath);
    const QJsonArray saidReaders = said.value(QStringLiteral("readers")).toArray();
    // Run again, as figure 7 runs a failed upload again, when communication
    // errors were all that went wrong; a lost reply when every reader that
    // failed lost its last answer to the drain after a request.
    int failed = 0, commErrors = 0, lost = 0;
    for (const QJsonValue& v : saidReaders) {
        const QJsonObject o = v.toObject();
        const int code = o.value(QStringLiteral("exit")).toInt();
        if (code == 0)
            continue;
        ++failed;
        if (code != kCliCommError)
            continue;
        ++commErrors;
        const auto reader = byPort.find(o.value(QStringLiteral("port")).toString());
        // The simulated reader's trace decides this, not the message of the process. An unknown
        // port still counts as a failure, but not as a lost reply.
        if (reader != byPort.end() && endsInAnsweredRequest(reader->second->trace()))
            ++lost;
    }
    // The process and every failed reader must agree on a communication error. With two failed
    // readers of which one has another code, commErrors is 1 and failed is 2, so the run falls
    // through to the BenchFailure below and is not repeated.
    if (exit.code() == kCliCommError && failed > 0 && commErrors == failed) {
        const std::string why = failures(saidReaders);
        throw UploadFailed(kFigure + ": a reader failed: " + why, QString::fromStdString(why),
                           lost == failed);
    }
    if (!exit.ok())
        throw BenchFailure(kFigure + ": quar-zt-cli collect ended with " + exit.text() + ": " +
                           failures(saidReaders));
    // An exit code of 0 alone is not enough: a report with fewer readers would leave lines out of
    // the minimum and the spans.
    if (said.value(QStringLiteral("status")).toString() != QLatin1String("done") ||
        saidReaders.size() != kReaders)
        throw BenchFailure(kFigure + ": quar-zt-cli collect exited 0 but said otherwise than " +
                           std::to_string(kReaders) + " readers done: " +
                           QJsonDocument(said).toJson(QJsonDocument::Compact).toStdString());
    // Hidden files are listed too, so a stray dot file beside the eight results also fails the
    // run.
    const QStringList files = QDir(out).entryList(QDir::Files | QDir::Hidden);
    if (files.size() != kReaders)
        throw BenchFailure(kFigure + ": " + std::to_string(files.size()) + " files in " +
                           out.toStdString() + " after collecting " + std::to_string(kReaders) +
                           " readers: " + files.join(QStringLiteral(", ")).toStdString());

    Round r;
    r.wall = toSeconds(ended - started);
    r.cpu = exit.cpu;
    std::vector<LineUse> lines;
    for (const QJsonValue& v : saidReaders) {
        const QJsonObject o = v.toObject();
        const QString port = o.value(QStringLiteral("port")).toString();
        const auto reader = byPort.find(port);
        // Checked before the iterator is used for the trace further down.
        if (reader == byPort.end())
            throw BenchFailure(kFigure + ": quar-zt-cli collect reported a reader on " +
                               port.toStdString() + ", which is none of the simulated ones");
        const QString path = o.value(QStringLiteral("file")).toString();
        QFile file(path);
        // The file has to lie directly in the output folder; a path elsewhere is refused without
        // being opened.
        if (QFileInfo(path).dir() != QDir(out) || !file.open(QIODevice::ReadOnly))
            throw BenchFailure(kFigure + ": the file of " + port.toStdString() + ", \"" +
                               path.toStdString() + "\", is not in " + out.toStdString() +
                               " or cannot be read: " + file.errorString().toStdString());
        const QByteArray content = file.readAll();
        // Each record must end in a newline: 200 records need 200 of them, and a file without the
        // last one counts 199 and is refused. The report's own count has to agree as well.
        if (content.count('\n') != records || o.value(QStringLiteral("records")).toInt() != records)
            throw BenchFailure(kFigure + ": " + path.toStdString() + " holds " +
                               std::to_string(content.count('\n')) + " lines for " +
                               std::to_string(records) + " records of " + port.toStdString());
        // Damaged records are counted and do not fail the run; they reach the table through
        // Retries.
        r.damaged += damagedRecords(content, sample);
        lines.push_back(lineUse(reader->second->trace(), kFigure));
    }

    const auto byFirst = [](const LineUse& a, const LineUse& b) { return a.first < b.first; };
    const auto byLast = [](const LineUse& a, const LineUse& b) { return a.last < b.last; };
    // These are iterators into lines, which must not grow from here on. It cannot be empty: the
    // report had kReaders entries, and each one either added a line or threw.
    const auto [firstOpened, lastOpened] = std::minmax_element(lines.begin(), lines.end(), byFirst);
    const auto [firstDone, lastDone] = std::minmax_element(lines.begin(), lines.end(), byLast);
    for (const LineUse& line : lines) {
        r.efficiency.push_back(line.efficiency());
        r.slowestLine = std::max(r.slowestLine, line.lineTime);
    }
    // The earliest first byte and the latest last byte may belong to different readers. With first
    // bytes from 10 to 14 ms and last bytes from 9010 to 9030 ms, the span is 9.02 s, the first
    // spread 4 ms and the last spread 20 ms.
    r.wholeSpan = toSeconds(lastDone->last - firstOpened->first);
    r.startMs = toMs(firstOpened->first - started);
    r.endMs = toMs(ended - lastDone->last);
    r.firstSpreadMs = toMs(lastOpened->first - firstOpened->first);
    r.lastSpreadMs = toMs(lastDone->last - firstDone->last);
    return r;
}
} // namespace

// Repeats runRound, keeps one number per run and measure, and judges the medians over the runs, so
// that a single disturbed run among several does not decide the result.
FigureResult parallelCollect(const Settings& settings) {
    const int records = settings.smoke ? 5 : 200;
    std::vector<double> worst, median8, whole, spans, cpuPercent, wall, cpu, starts, ends,
        firstSpreads, lastSpreads;
    double slowestLine = 0;
    // Shared by all the repeats, so its limit holds for the figure as a whole and not for each
    // run.
    Retries retries;
    for (int i = 0; i < settings.repeat; ++i) {
        // A failed attempt adds nothing to the lists below; only the round that completed is
        // recorded.
        const Round r = retryFailedUploads([&] { return runRound(records); }, retries);
        // The worst reader stands for its run. Three runs with 0.97, 0.985 and 0.99 give a median
        // of 0.985, which meets the goal.
        worst.push_back(minimum(r.efficiency));
        median8.push_back(median(r.efficiency));
        // Divided within the run, so both numbers come from the same conditions: 9.27 s over a
        // slowest line of 9 s is 1.03.
        whole.push_back(r.wholeSpan / r.slowestLine);
        spans.push_back(r.wholeSpan);
        // CPU time is summed over the threads of the process, so this can pass 100. 0.45 s in 9 s
        // is 5 %.
        cpuPercent.push_back(100.0 * r.cpu / r.wall);
        wall.push_back(r.wall);
        cpu.push_back(r.cpu);
        starts.push_back(r.startMs);
        ends.push_back(r.endMs);
        firstSpreads.push_back(r.firstSpreadMs);
        lastSpreads.push_back(r.lastSpreadMs);
        slowestLine = r.slowestLine;
        retries.damaged += r.damaged;
    }
    // Without any runs the medians are 0, and the efficiency goal is then not met.
    const double efficiency = median(worst);
    const double wholeRun = median(whole);
    const double percent = median(cpuPercent);

    FigureResult f;
    f.key = QStringLiteral("parallel_collect");
    f.title = QStringLiteral("8 readers at once, 1 quar-zt-cli collect of %1 x 40 chars each")
                  .arg(records);
    f.measured = QStringLiteral("worst line efficiency %1; whole run %2 x slowest line (%3 s "
                                "for %4 s); CPU %5 % of one core (%6 s in %7 s)")
                     .arg(efficiency, 0, 'f', 3)
                     .arg(wholeRun, 0, 'f', 3)
                     .arg(median(spans), 0, 'f', 2)
                     .arg(slowestLine, 0, 'f', 2)
                     .arg(percent, 0, 'f', 2)
                     .arg(median(cpu), 0, 'f', 2)
                     .arg(median(wall), 0, 'f', 2);
    f.goal = QStringLiteral(">= %1 each; whole run <= %2 x slowest line")
                 .arg(kGoalEfficiency, 0, 'f', 2)
                 .arg(kGoalWholeRun, 0, 'f', 2);
    // Compared before rounding: 0.9796 prints as 0.980 and still misses 0.98.
    f.met = efficiency >= kGoalEfficiency && wholeRun <= kGoalWholeRun;
    f.values = {
        {QStringLiteral("worst_efficiency"), rounded(efficiency, 4)},
        {QStringLiteral("run_worst_efficiency"), toJson(worst, 4)},
        {QStringLiteral("run_median_efficiency"), toJson(median8, 4)},
        {QStringLiteral("whole_run_ratio"), rounded(wholeRun, 4)},
        {QStringLiteral("run_whole_run_ratio"), toJson(whole, 4)},
        {QStringLiteral("run_whole_run_s"), toJson(spans)},
        {QStringLiteral("slowest_line_time_s"), rounded(slowestLine)},
        {QStringLiteral("run_start_to_first_byte_ms"), toJson(starts, 1)},
        {QStringLiteral("run_last_byte_to_exit_ms"), toJson(ends, 1)},
        {QStringLiteral("run_first_byte_spread_ms"), toJson(firstSpreads, 1)},
        {QStringLiteral("run_last_byte_spread_ms"), toJson(lastSpreads, 1)},
        {QStringLiteral("cpu_percent_of_one_core"), rounded(percent, 2)},
        {QStringLiteral("run_cpu_percent"), toJson(cpuPercent, 2)},
        {QStringLiteral("run_cpu_s"), toJson(cpu)},
        {QStringLiteral("run_wall_s"), toJson(wall)},
        {QStringLiteral("readers"), kReaders},
        {QStringLiteral("records"), records},
        {QStringLiteral("runs"), settings.repeat},
    };
    // Has to follow the assignment to f.values, which would otherwise replace these entries.
    retries.addTo(f.values);
    f.note = QStringLiteral(
        "Line efficiency: a reader's line time (every byte both ways at 9600 baud) over the time "
        "from its first byte to its last; the worst of the eight. Whole run: the first byte on "
        "any line to the last on any, over the longest line time of the eight. CPU, for "
        "information: user and system time of the one process, start-up included, over its "
        "wall time.");
    if (const QString retried = retries.note(); !retried.isEmpty())
        f.note += QLatin1Char(' ') + retried;
    return f;
}

} // namespace bench
