// Figure: an upload by quar-zt-cli through a simulated USB adapter whose
// latency timer is 16 ms, the reader answering 2 ms after each command:
// with the adapter's low latency honoured (what the program asks for on
// every open) and refused (what a default adapter costs). Beside it the same
// for a verified collection with a clear, against two passes' line time.

#include "cli_process.h"
#include "figure.h"
#include "host.h"
#include "passes.h"
#include "pty_adapter.h"
#include "stats.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstdlib>

#include <algorithm>
#include <cerrno>

namespace bench {

namespace {
constexpr double kGoalEfficiency = 0.97;
constexpr double kGoalCollectRatio = 1.03;
constexpr std::chrono::microseconds kReaderTurnaround{2000};

// quar-zt-cli with the simulated driver's shim preloaded, the low-latency
// request refused or not.
pid_t spawnThroughShim(const QStringList& args, const QString& json, const QTemporaryDir& dir,
                       const std::string& figure) {
    // Under the sanitizers the shim is loaded ahead of their runtime.
    const char* asan = std::getenv("ASAN_OPTIONS");
    const std::string asanOptions = std::string("ASAN_OPTIONS=") + (asan ? asan : "") +
                                    (asan && *asan ? ":" : "") + "verify_asan_link_order=0";
    return spawnCli(args, json, figure,
                    {std::string("LD_PRELOAD=") + QUAR_SERIAL_SHIM,
                     std::string(sim::shim::kShimDirVariable) + "=" + dir.path().toStdString(),
                     asanOptions});
}

sim::shim::State driverFor(bool refused) {
    sim::shim::State driver = sim::shim::ftdiAdapter();
    if (refused)
        driver.setError = EPERM;
    return driver;
}

// What the line and the reader need: every byte at 9600 baud and the
// reader's own 2 ms for each answer, which is no one's loss.
double chargedTime(const std::vector<sim::LineByte>& bytes) {
    const auto answers = std::count_if(bytes.begin(), bytes.end(), [](const sim::LineByte& b) {
        return !b.fromHost && b.byte == '\r';
    });
    return lineSeconds(bytes) + double(answers) * toSeconds(kReaderTurnaround);
}

struct Run {
    double efficiency = 0; // what the line and the reader need over first to last byte
    double span = 0;       // s
    double lineTime = 0;   // s
    sim::AdapterModel::Stats adapter;
    int damaged = 0;
};

Run runOnce(int records, bool refused) {
    const std::vector<std::string> sample = sampleRecords(records);
    QTemporaryDir dir;
    if (!dir.isValid())
        throw BenchFailure("adapter: no temporary folder");
    sim::PtyAdapter adapter(dir.path().toStdString(), driverFor(refused));
    sim::SimReader reader(readerWith(sample), adapter.line(), adapter.path());
    reader.setByteTime(kPacedLine.byteTime);
    reader.setTurnaround(kReaderTurnaround);

    const QString file = dir.filePath(QStringLiteral("upload.txt"));
    const QString json = dir.filePath(QStringLiteral("upload.json"));
    const pid_t pid =
        spawnThroughShim({QStringLiteral("upload"), file, QStringLiteral("--json"),
                          QStringLiteral("--port"), QString::fromStdString(adapter.path())},
                         json, dir, "adapter");
    const CliExit exit = waitForCli(pid, "adapter");
    const QString message = readJsonObject(json).value(QStringLiteral("message")).toString();
    const std::vector<sim::LineByte> trace = reader.trace();
    if (exit.code() == kCliCommError)
        throw UploadFailed("adapter: the upload failed: " + message.toStdString(), message,
                           endsInAnsweredRequest(trace));
    if (!exit.ok())
        throw BenchFailure("adapter: quar-zt-cli ended with " + exit.text() + ": " +
                           message.toStdString());

    Run r;
    QFile uploaded(file);
    r.damaged = damagedRecords(
        uploaded.open(QIODevice::ReadOnly) ? uploaded.readAll() : QByteArray(), sample);
    const LineUse line = lineUse(trace, "adapter");
    r.lineTime = line.lineTime;
    r.span = line.span();
    r.efficiency = chargedTime(trace) / r.span;
    r.adapter = adapter.line()->stats();
    return r;
}

struct Mode {
    double efficiency = 0;
    std::vector<double> runs;
    double span = 0;
    sim::AdapterModel::Stats adapter;
};

Mode measure(const Settings& settings, int records, bool refused, Retries& retries) {
    Mode m;
    std::vector<double> spans;
    for (int i = 0; i < settings.repeat; ++i) {
        const Run r = retryFailedUploads([&] { return runOnce(records, refused); }, retries);
        m.runs.push_back(r.efficiency);
        spans.push_back(r.span);
        m.adapter = r.adapter;
        retries.damaged += r.damaged;
    }
    m.efficiency = median(m.runs);
    m.span = median(spans);
    return m;
}

// A verified collection with a clear through the adapter: its first byte to
// its last against twice the first pass's charged time.
struct Collected {
    double ratio = 0;
    double span = 0;     // s
    double passTime = 0; // s, one pass charged as above
    sim::AdapterModel::Stats adapter;
};

Collected collectOnce(int records, bool refused) {
    const std::string figure = "adapter collect";
    const std::vector<std::string> sample = sampleRecords(records);
    QTemporaryDir dir;
    const QString out = dir.filePath(QStringLiteral("out"));
    if (!dir.isValid() || !QDir().mkdir(out))
        throw BenchFailure(figure + ": no temporary folder");
    sim::PtyAdapter adapter(dir.path().toStdString(), driverFor(refused));
    sim::SimReader reader(readerWith(sample), adapter.line(), adapter.path());
    reader.setByteTime(kPacedLine.byteTime);
    reader.setTurnaround(kReaderTurnaround);

    const QString json = dir.filePath(QStringLiteral("collect.json"));
    const pid_t pid =
        spawnThroughShim({QStringLiteral("collect"), QStringLiteral("--out"), out,
                          QStringLiteral("--clear"), QStringLiteral("--json"),
                          QStringLiteral("--port"), QString::fromStdString(adapter.path())},
                         json, dir, figure);
    const CliExit exit = waitForCli(pid, figure);
    const std::vector<sim::LineByte> trace = reader.trace();
    if (!exit.ok())
        throw BenchFailure(figure + ": quar-zt-cli ended with " + exit.text());
    if (!reader.state().records.empty())
        throw BenchFailure(figure + ": the reader was not cleared");
    const Passes p = passesIn(trace, figure);
    Collected c;
    c.passTime = chargedTime(
        {trace.begin() + std::ptrdiff_t(p.first), trace.begin() + std::ptrdiff_t(p.second)});
    c.span = lineUse(trace, figure).span();
    c.ratio = c.span / (2 * c.passTime);
    c.adapter = adapter.line()->stats();
    return c;
}

QJsonObject collectValues(const Collected& c) {
    return {
        {QStringLiteral("ratio"), rounded(c.ratio, 4)},
        {QStringLiteral("span_s"), rounded(c.span)},
        {QStringLiteral("pass_time_s"), rounded(c.passTime)},
        {QStringLiteral("timer_ms"), qint64(c.adapter.latency.count())},
    };
}

QJsonObject adapterValues(const Mode& m) {
    using Flush = sim::AdapterModel::Flush;
    return {
        {QStringLiteral("efficiency"), rounded(m.efficiency, 4)},
        {QStringLiteral("run_efficiency"), toJson(m.runs, 4)},
        {QStringLiteral("span_s"), rounded(m.span)},
        {QStringLiteral("timer_ms"), qint64(m.adapter.latency.count())},
        {QStringLiteral("timer_flushes"), qint64(m.adapter.count(Flush::Timer))},
        {QStringLiteral("full_flushes"), qint64(m.adapter.count(Flush::Full))},
        {QStringLiteral("longest_hold_ms"), rounded(toMs(m.adapter.longestHold), 2)},
    };
}
} // namespace

FigureResult adapterLatency(const Settings& settings) {
    const int records = settings.smoke ? 10 : 200;
    Retries retries;
    const Mode honoured = measure(settings, records, false, retries);
    const Mode refused = measure(settings, records, true, retries);
    // One run each: a run is some 4,000 exchanges, minutes long.
    const int collected = settings.smoke ? 20 : 2000;
    const Collected collectHonoured = collectOnce(collected, false);
    const Collected collectRefused = collectOnce(collected, true);

    FigureResult f;
    f.key = QStringLiteral("adapter_latency");
    f.title =
        QStringLiteral("Upload %1 x 40 chars through a USB adapter (16 ms timer)").arg(records);
    f.measured = QStringLiteral("line efficiency %1 with low latency (timer %2 ms); %3 refused "
                                "(%4 ms); verified collection of %5: %6 x two passes' line time "
                                "with low latency, %7 x refused")
                     .arg(honoured.efficiency, 0, 'f', 3)
                     .arg(honoured.adapter.latency.count())
                     .arg(refused.efficiency, 0, 'f', 3)
                     .arg(refused.adapter.latency.count())
                     .arg(collected)
                     .arg(collectHonoured.ratio, 0, 'f', 3)
                     .arg(collectRefused.ratio, 0, 'f', 3);
    f.goal = QStringLiteral(">= %1 with low latency; collection <= %2 x")
                 .arg(kGoalEfficiency, 0, 'f', 2)
                 .arg(kGoalCollectRatio, 0, 'f', 2);
    f.met = honoured.efficiency >= kGoalEfficiency &&
            honoured.adapter.latency == sim::AdapterModel::kLowLatency &&
            collectHonoured.ratio <= kGoalCollectRatio &&
            collectHonoured.adapter.latency == sim::AdapterModel::kLowLatency;
    f.values = {
        {QStringLiteral("low_latency"), adapterValues(honoured)},
        {QStringLiteral("refused"), adapterValues(refused)},
        {QStringLiteral("collect_low_latency"), collectValues(collectHonoured)},
        {QStringLiteral("collect_refused"), collectValues(collectRefused)},
        {QStringLiteral("collect_records"), collected},
        {QStringLiteral("records"), records},
        {QStringLiteral("reader_turnaround_ms"), toMs(kReaderTurnaround)},
        {QStringLiteral("runs"), settings.repeat},
    };
    retries.addTo(f.values);
    f.note = QStringLiteral(
                 "quar-zt-cli upload through a simulated adapter that holds what the reader sends "
                 "until its latency timer runs out (or 62 bytes are held); the program asks for "
                 "low latency on open, which the simulated driver honours (1 ms) or refuses. "
                 "Line efficiency: the line time and the reader's own 2 ms per answer over the "
                 "time from the first byte to the last. Refused, the upload takes %1 s instead "
                 "of %2 s: the cost of an adapter left at its default timer. The verified "
                 "collection (quar-zt-cli collect --clear, one run each): its first byte to its "
                 "last over twice the first pass's line time and answers, %3 s for %4 s with low "
                 "latency, %5 s refused.")
                 .arg(refused.span, 0, 'f', 2)
                 .arg(honoured.span, 0, 'f', 2)
                 .arg(collectHonoured.span, 0, 'f', 1)
                 .arg(2 * collectHonoured.passTime, 0, 'f', 1)
                 .arg(collectRefused.span, 0, 'f', 1);
    if (const QString retried = retries.note(); !retried.isEmpty())
        f.note += QLatin1Char(' ') + retried;
    return f;
}

} // namespace bench
