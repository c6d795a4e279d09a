// Figure 8: eight readers collected at once by one quar-zt-cli collect, each
// reader on a thread of that process. Each reader's line should stay as busy
// as on its own, and the whole run should take little more than the slowest
// line needs. The sixty-four readers' figure is the same run at a large
// site's scale, where the process's CPU has a goal too.

#include "parallel_collect.h"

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
#include <atomic>
#include <map>
#include <memory>
#include <thread>

#include <sys/resource.h>

namespace bench {

namespace {
using namespace std::chrono_literals;

// The CPU is judged as a share of wall time: a run of 20 s that uses 5 s of CPU stands at 25 % and
// still meets the goal, since the comparison in collect64 includes the limit.
constexpr double kGoalCpuPercent = 25.0; // of one core, for the 64 readers
const std::string kFigure = "parallel collect";

// runRound returns one of these only after the process's report and the readers' files have passed
// its checks. A run that throws leaves nothing behind, so collectAtOnce takes medians over
// complete runs alone.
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
    qint64 received = 0;            // characters the readers sent the process
    int peakThreads = 0;            // of the process, sampled
    int peakDescriptors = 0;        // open in the process, sampled
    // What damagedRecords found over all the files. It is counted and reported, and does not make
    // the run fail.
    int damaged = 0;
};

// The most threads and open descriptors a child had, looked at every 20 ms
// while it runs: a thread per reader, and a port, a lock file and a wake-up
// descriptor per reader, against the process's limits.
class ChildSampler {
public:
    // Looks at the child through /proc from a thread of its own, because the caller blocks in
    // waitForCli meanwhile. The jthread's destructor requests the stop and joins, so destroying a
    // sampler can take the rest of one 20 ms sleep.
    explicit ChildSampler(pid_t pid)
        : m_thread([this, pid](const std::stop_token& stop) {
              const QString proc = QStringLiteral("/proc/%1").arg(pid);
              while (!stop.stop_requested()) {
                  // When the child has gone, the file no longer opens and the peak found so far
                  // stands.
                  QFile status(proc + QStringLiteral("/status"));
                  if (status.open(QIODevice::ReadOnly)) {
                      for (const QByteArray& line : status.readAll().split('\n'))
                          if (line.startsWith("Threads:"))
                              m_threads = std::max(m_threads.load(), line.mid(8).trimmed().toInt());
                  }
                  // The entries of fd are links, and those to sockets or pipes point at no path
                  // that exists. QDir::System keeps such links in the list; without it they would
                  // drop out of the count. A folder that is gone counts 0, which cannot lower the
                  // peak.
                  const int fds =
                      int(QDir(proc + QStringLiteral("/fd"))
                              .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System)
                              .size());
                  m_descriptors = std::max(m_descriptors.load(), fds);
                  std::this_thread::sleep_for(20ms);
              }
          }) {}
    int threads() const { return m_threads; }
    int descriptors() const { return m_descriptors; }

private:
    // Declared before the thread that writes them: members are built in this order and destroyed
    // in reverse, so the counters exist before the first look and until the thread has been
    // joined.
    std::atomic<int> m_threads{0}, m_descriptors{0};
    std::jthread m_thread;
};

qint64 fromReader(const std::vector<sim::LineByte>& trace) {
    return std::count_if(trace.begin(), trace.end(),
                         [](const sim::LineByte& b) { return !b.fromHost; });
}

// "port: message; detail" for every reader that failed, for the error.
std::string failures(const QJsonArray& said) {
    QStringList lines;
    for (const QJsonValue& v : said) {
        const QJsonObject o = v.toObject();
        if (o.value(QStringLiteral("exit")).toInt() == 0)
            continue;
        // The five texts go in with one call, so a percent sign followed by a digit in a message
        // is not taken for a placeholder. The newlines are replaced last, over the whole entry, to
        // keep each reader on one line.
        lines << QStringLiteral("%1: %2 at %3: %4; %5")
                     .arg(o.value(QStringLiteral("port")).toString(),
                          o.value(QStringLiteral("status")).toString(),
                          o.value(QStringLiteral("step")).toString(),
                          o.value(QStringLiteral("message")).toString(),
                          o.value(QStringLiteral("detail")).toString())
                     .replace(QLatin1Char('\n'), QLatin1Char(' '));
    }
    // The fallback covers a report that could not be read or has no reader in it, as well as one
    // where no reader has a nonzero exit.
    return lines.isEmpty() ? std::string("no reader said why")
                           : lines.join(QStringLiteral(" | ")).toStdString();
}

// Runs the process once against kReaders simulated lines. Times come from the readers' traces and
// this process's clock, CPU from the process's exit; the JSON report supplies the outcome, and
// which file belongs to which port. Throws UploadFailed for a run worth repeating, a plain
// BenchFailure for the rest.
Round runRound(int kReaders, int records, const QStringList& extra) {
    const std::vector<std::string> sample = sampleRecords(records);
    std::vector<std::unique_ptr<sim::SimReader>> readers;
    // The pointers stay good while the vector grows, as growing moves the unique_ptrs and not the
    // readers they own.
    std::map<QString, const sim::SimReader*> byPort;
    // The empty third argument holds the place of the output folder, which is made further down
    // and put in by index. An argument added before it would shift that index.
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
    // Removed with its contents when this function is left, by an exception too, so a repeated run
    // starts with an empty folder.
    QTemporaryDir dir;
    const QString out = dir.filePath(QStringLiteral("out"));
    // Beside the output folder and not in it, since the files in there are counted against the
    // readers later.
    const QString jsonPath = dir.filePath(QStringLiteral("collect.json"));
    if (!dir.isValid() || !QDir().mkdir(out))
        throw BenchFailure(kFigure + ": cannot make a folder for the files in " +
                           dir.path().toStdString());
    args[2] = out;
    args << extra;

    // Taken before the spawn, so that startMs and wall include the creation of the process.
    const auto started = Clock::now();
    const pid_t pid = spawnCli(args, jsonPath, kFigure);
    auto sampler = std::make_unique<ChildSampler>(pid);
    const CliExit exit = waitForCli(pid, kFigure);
    const auto ended = Clock::now();
    // The peaks must be read before the reset, which ends the sampling thread and destroys its
    // counters.
    const int peakThreads = sampler->threads(), peakDescriptors = sampler->descriptors();
    sampler.reset();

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
        // Of three failed readers, two with a communication error and one with another code leave
        // failed at 3 and commErrors at 2, and the run is not repeated.
        ++commErrors;
        const auto reader = byPort.find(o.value(QStringLiteral("port")).toString());
        if (reader != byPort.end() && endsInAnsweredRequest(reader->second->trace()))
            ++lost;
    }
    // The process's own exit code has to agree with the readers' codes. The failure counts as a
    // lost reply only if each failed reader lost one: with two failed and one lost, it is recorded
    // as an ordinary failure.
    if (exit.code() == kCliCommError && failed > 0 && commErrors == failed) {
        const std::string why = failures(saidReaders);
        throw UploadFailed(kFigure + ": a reader failed: " + why, QString::fromStdString(why),
                           lost == failed);
    }
    // A plain BenchFailure passes through retryFailedUploads, which catches UploadFailed alone,
    // and so ends the figure at once.
    if (!exit.ok())
        throw BenchFailure(kFigure + ": quar-zt-cli collect ended with " + exit.text() + ": " +
                           failures(saidReaders));
    // An exit of 0 is not taken as proof: the report must say done and list as many readers as
    // were started. The size check also keeps the search for the first and last line below from
    // running on an empty list.
    if (said.value(QStringLiteral("status")).toString() != QLatin1String("done") ||
        saidReaders.size() != kReaders)
        throw BenchFailure(kFigure + ": quar-zt-cli collect exited 0 but said otherwise than " +
                           std::to_string(kReaders) + " readers done: " +
                           QJsonDocument(said).toJson(QJsonDocument::Compact).toStdString());
    // Hidden files are listed too, so a leftover with a leading dot makes the count differ.
    const QStringList files = QDir(out).entryList(QDir::Files | QDir::Hidden);
    if (files.size() != kReaders)
        throw BenchFailure(kFigure + ": " + std::to_string(files.size()) + " files in " +
                           out.toStdString() + " after collecting " + std::to_string(kReaders) +
                           " readers: " + files.join(QStringLiteral(", ")).toStdString());

    Round r;
    r.wall = toSeconds(ended - started);
    r.cpu = exit.cpu;
    r.peakThreads = peakThreads;
    r.peakDescriptors = peakDescriptors;
    std::vector<LineUse> lines;
    for (const QJsonValue& v : saidReaders) {
        const QJsonObject o = v.toObject();
        const QString port = o.value(QStringLiteral("port")).toString();
        const auto reader = byPort.find(port);
        if (reader == byPort.end())
            throw BenchFailure(kFigure + ": quar-zt-cli collect reported a reader on " +
                               port.toStdString() + ", which is none of the simulated ones");
        const QString path = o.value(QStringLiteral("file")).toString();
        QFile file(path);
        // The path comes from the process's report; a file outside this run's folder is refused,
        // even if it can be read.
        if (QFileInfo(path).dir() != QDir(out) || !file.open(QIODevice::ReadOnly))
            throw BenchFailure(kFigure + ": the file of " + port.toStdString() + ", \"" +
                               path.toStdString() + "\", is not in " + out.toStdString() +
                               " or cannot be read: " + file.errorString().toStdString());
        const QByteArray content = file.readAll();
        // Both the newlines in the file and the number the process reported must equal the records
        // sent: for 200 records, 200 of each. Content is compared only after that, by
        // damagedRecords.
        if (content.count('\n') != records || o.value(QStringLiteral("records")).toInt() != records)
            throw BenchFailure(kFigure + ": " + path.toStdString() + " holds " +
                               std::to_string(content.count('\n')) + " lines for " +
                               std::to_string(records) + " records of " + port.toStdString());
        r.damaged += damagedRecords(content, sample);
        lines.push_back(lineUse(reader->second->trace(), kFigure));
        r.received += fromReader(reader->second->trace());
    }

    const auto byFirst = [](const LineUse& a, const LineUse& b) { return a.first < b.first; };
    const auto byLast = [](const LineUse& a, const LineUse& b) { return a.last < b.last; };
    // The line that starts first need not be the one that finishes first, so the two orders are
    // searched separately.
    const auto [firstOpened, lastOpened] = std::minmax_element(lines.begin(), lines.end(), byFirst);
    const auto [firstDone, lastDone] = std::minmax_element(lines.begin(), lines.end(), byLast);
    for (const LineUse& line : lines) {
        r.efficiency.push_back(line.efficiency());
        r.slowestLine = std::max(r.slowestLine, line.lineTime);
    }
    // With first bytes at 10, 12 and 15 ms after the start and last bytes at 900, 905 and 910 ms,
    // the span is 900 ms, startMs is 10, the first spread 5 and the last spread 10.
    r.wholeSpan = toSeconds(lastDone->last - firstOpened->first);
    r.startMs = toMs(firstOpened->first - started);
    r.endMs = toMs(ended - lastDone->last);
    r.firstSpreadMs = toMs(lastOpened->first - firstOpened->first);
    r.lastSpreadMs = toMs(lastDone->last - firstDone->last);
    return r;
}
} // namespace

// Repeats runRound and condenses the runs twice: into the fields that the figures compare with
// their goals, and into the JSON values, which also keep the results run by run.
Collected collectAtOnce(const Settings& settings, int readers, int records,
                        const QStringList& extra, int repeat) {
    if (repeat <= 0)
        repeat = settings.repeat;
    std::vector<double> worst, medianLine, whole, spans, cpuPercent, wall, cpu, perChar, starts,
        ends, firstSpreads, lastSpreads;
    Collected c;
    c.readers = readers;
    c.records = records;
    for (int i = 0; i < repeat; ++i) {
        // The same Retries serves all the runs, so its limit holds for the whole figure and not
        // for each run. An attempt that fails adds nothing to the lists below.
        const Round r =
            retryFailedUploads([&] { return runRound(readers, records, extra); }, c.retries);
        // Each run is represented by its worst reader, and the median is then taken over the runs:
        // worst readers of 0.97, 0.99 and 0.985 give 0.985. One slow reader therefore shows, while
        // one bad run among three does not decide.
        worst.push_back(minimum(r.efficiency));
        medianLine.push_back(median(r.efficiency));
        // The two come from the same run: a span of 10.4 s over a slowest line of 10.0 s gives
        // 1.04.
        whole.push_back(r.wholeSpan / r.slowestLine);
        spans.push_back(r.wholeSpan);
        cpuPercent.push_back(100.0 * r.cpu / r.wall);
        wall.push_back(r.wall);
        cpu.push_back(r.cpu);
        // Microseconds per character: 0.5 s of CPU for 100000 characters is 5. The test avoids a
        // division by zero when nothing was received.
        perChar.push_back(r.received > 0 ? 1e6 * r.cpu / double(r.received) : 0);
        starts.push_back(r.startMs);
        ends.push_back(r.endMs);
        firstSpreads.push_back(r.firstSpreadMs);
        lastSpreads.push_back(r.lastSpreadMs);
        c.slowestLine = r.slowestLine;
        // The peaks are the largest over the runs and not medians, since it is the highest use
        // that has to fit the limits.
        c.peakThreads = std::max(c.peakThreads, r.peakThreads);
        c.peakDescriptors = std::max(c.peakDescriptors, r.peakDescriptors);
        c.retries.damaged += r.damaged;
    }
    c.efficiency = median(worst);
    c.wholeRun = median(whole);
    c.cpuPercent = median(cpuPercent);
    c.cpuPerCharUs = median(perChar);
    c.span = median(spans);
    c.cpu = median(cpu);
    c.wall = median(wall);
    // The soft limit of the benchmark's own process, recorded beside the peak for comparison. It
    // starts zeroed, so 0 is reported if the call fails.
    rlimit files{};
    ::getrlimit(RLIMIT_NOFILE, &files);
    c.values = {
        {QStringLiteral("worst_efficiency"), rounded(c.efficiency, 4)},
        {QStringLiteral("run_worst_efficiency"), toJson(worst, 4)},
        {QStringLiteral("run_median_efficiency"), toJson(medianLine, 4)},
        {QStringLiteral("whole_run_ratio"), rounded(c.wholeRun, 4)},
        {QStringLiteral("run_whole_run_ratio"), toJson(whole, 4)},
        {QStringLiteral("run_whole_run_s"), toJson(spans)},
        {QStringLiteral("slowest_line_time_s"), rounded(c.slowestLine)},
        {QStringLiteral("run_start_to_first_byte_ms"), toJson(starts, 1)},
        {QStringLiteral("run_last_byte_to_exit_ms"), toJson(ends, 1)},
        {QStringLiteral("run_first_byte_spread_ms"), toJson(firstSpreads, 1)},
        {QStringLiteral("run_last_byte_spread_ms"), toJson(lastSpreads, 1)},
        {QStringLiteral("cpu_percent_of_one_core"), rounded(c.cpuPercent, 2)},
        {QStringLiteral("run_cpu_percent"), toJson(cpuPercent, 2)},
        {QStringLiteral("cpu_us_per_received_char"), rounded(c.cpuPerCharUs, 2)},
        {QStringLiteral("run_cpu_us_per_received_char"), toJson(perChar, 2)},
        {QStringLiteral("run_cpu_s"), toJson(cpu)},
        {QStringLiteral("run_wall_s"), toJson(wall)},
        {QStringLiteral("peak_threads"), c.peakThreads},
        {QStringLiteral("peak_descriptors"), c.peakDescriptors},
        {QStringLiteral("descriptor_limit"), double(files.rlim_cur)},
        {QStringLiteral("readers"), readers},
        {QStringLiteral("records"), records},
        {QStringLiteral("runs"), repeat},
    };
    // Has to follow the assignment above, which replaces the whole object and would discard the
    // retry counts.
    c.retries.addTo(c.values);
    return c;
}

// Each arg fills the lowest placeholder left, so the order of the calls must follow the numbers in
// the text. The lone percent sign after %5 has no digit behind it and stays as it is.
QString measuredText(const Collected& c) {
    return QStringLiteral("worst line efficiency %1; whole run %2 x slowest line (%3 s "
                          "for %4 s); CPU %5 % of one core (%6 s in %7 s, %8 us a received "
                          "char)")
        .arg(c.efficiency, 0, 'f', 3)
        .arg(c.wholeRun, 0, 'f', 3)
        .arg(c.span, 0, 'f', 2)
        .arg(c.slowestLine, 0, 'f', 2)
        .arg(c.cpuPercent, 0, 'f', 2)
        .arg(c.cpu, 0, 'f', 2)
        .arg(c.wall, 0, 'f', 2)
        .arg(c.cpuPerCharUs, 0, 'f', 1);
}

namespace {
// %1 stands in the text twice, and the single arg fills both.
QString lineNote(int readers) {
    return QStringLiteral(
               "Line efficiency: a reader's line time (every byte both ways at 9600 baud) over "
               "the time from its first byte to its last; the worst of the %1. Whole run: the "
               "first byte on any line to the last on any, over the longest line time of the "
               "%1. CPU: user and system time of the one process, start-up included, over its "
               "wall time, and over the characters it received.")
        .arg(readers);
}
} // namespace

FigureResult parallelCollect(const Settings& settings) {
    const Collected c = collectAtOnce(settings, 8, settings.smoke ? 5 : 200);

    FigureResult f;
    f.key = QStringLiteral("parallel_collect");
    f.title = QStringLiteral("8 readers at once, 1 quar-zt-cli collect of %1 x 40 chars each")
                  .arg(c.records);
    f.measured = measuredText(c);
    f.goal = QStringLiteral(">= %1 each; whole run <= %2 x slowest line")
                 .arg(kGoalEfficiency, 0, 'f', 2)
                 .arg(kGoalWholeRun, 0, 'f', 2);
    // Both tests use medians over the runs, and a value exactly on its goal passes.
    f.met = c.efficiency >= kGoalEfficiency && c.wholeRun <= kGoalWholeRun;
    f.values = c.values;
    f.note = lineNote(8) + QStringLiteral(" The CPU is for information.");
    if (const QString retried = c.retries.note(); !retried.isEmpty())
        f.note += QLatin1Char(' ') + retried;
    return f;
}

FigureResult collect64(const Settings& settings) {
    // The smoke run keeps the sixty-four threads and ports, with little to read.
    const Collected c = collectAtOnce(settings, 64, settings.smoke ? 2 : 200);

    FigureResult f;
    f.key = QStringLiteral("collect_64");
    f.title = QStringLiteral("64 readers at once, 1 quar-zt-cli collect of %1 x 40 chars each")
                  .arg(c.records);
    // The args bind to the literal on the right alone, before the joining, so the finished text
    // from measuredText is not searched for placeholders.
    f.measured = measuredText(c) + QStringLiteral("; at most %1 threads and %2 descriptors")
                                       .arg(c.peakThreads)
                                       .arg(c.peakDescriptors);
    f.goal = QStringLiteral(">= %1 each; whole run <= %2 x slowest line; CPU <= %3 %")
                 .arg(kGoalEfficiency, 0, 'f', 2)
                 .arg(kGoalWholeRun, 0, 'f', 2)
                 .arg(kGoalCpuPercent);
    // Unlike the figure for eight readers, this one also fails on CPU: an efficiency of 0.99 and a
    // ratio of 1.02 are not enough at 26 %.
    f.met = c.efficiency >= kGoalEfficiency && c.wholeRun <= kGoalWholeRun &&
            c.cpuPercent <= kGoalCpuPercent;
    f.values = c.values;
    f.note = lineNote(64);
    if (const QString retried = c.retries.note(); !retried.isEmpty())
        f.note += QLatin1Char(' ') + retried;
    return f;
}

} // namespace bench
