// Figures 9 and 10: a collection with a clear, its records read through a
// second time and compared with the file before the clear. The clear must
// follow the end marker of that pass at once (the host's own time between
// them is all that a record scanned then could slip through), and the
// second pass should cost about one more pass's line time and no more.

#include "figure.h"
#include "host.h"
#include "passes.h"
#include "stats.h"

#include "collection.h"
#include "reader_link.h"

#include <QTemporaryDir>

#include <algorithm>

namespace bench {

namespace {
constexpr double kGoalEndToClearMs = 1.0;
constexpr double kGoalVerifiedRatio = 2.05;

class NoEvents final : public ops::Events {
public:
    void report(const ops::Outcome&) override {}
    bool confirm(Question) override { return false; }
};

struct Collected {
    double seconds = 0; // the call to collect() to its return
    std::vector<sim::LineByte> trace;
};

Collected collectOnce(sim::SimReader& reader, const std::string& figure) {
    QTemporaryDir dir;
    if (!dir.isValid())
        throw BenchFailure(figure + ": no folder for the file");
    ops::CollectRequest request;
    request.device = QString::fromStdString(reader.portName());
    request.file = dir.filePath(QStringLiteral("night.txt"));
    request.clear = true;
    NoEvents events;
    serial::ReaderLink link;
    const auto started = Clock::now();
    const ops::CollectResult r = ops::collect(link, events, request);
    Collected c{toSeconds(Clock::now() - started), reader.trace()};
    if (r.status == ops::Status::CommError && r.step != ops::Step::Verify)
        throw UploadFailed(figure + ": the collection lost the line",
                           QStringLiteral("communication error"), endsInAnsweredRequest(c.trace));
    if (!r.ok() || !r.verified || r.passes != 2)
        throw BenchFailure(figure + ": the collection ended as " + ops::statusName(r.status) +
                           " after " + std::to_string(r.passes) + " passes");
    return c;
}

// From the last byte of the end marker before the clear to the clear's
// first byte, in ms.
double endToClearMs(const std::vector<sim::LineByte>& trace) {
    const std::vector<Frame> frames = framesIn(trace);
    const auto clear =
        std::find_if(frames.begin(), frames.end(), [](const Frame& f) { return f.text == "cl\r"; });
    if (clear == frames.end() || clear->first == 0)
        throw BenchFailure("end to clear: no clear on the line");
    std::size_t end = clear->first;
    while (end > 0 && trace[end - 1].fromHost)
        --end;
    if (end == 0)
        throw BenchFailure("end to clear: nothing came before the clear");
    return toMs(trace[clear->first].at - trace[end - 1].at);
}

} // namespace

FigureResult endToClear(const Settings& settings) {
    const std::string figure = "end to clear";
    const int runs = settings.smoke ? 5 : 200;
    const int records = 20;
    const LineModel line = unpacedLine(settings);
    std::vector<double> ms;
    Retries retries;
    for (int i = 0; i < runs; ++i) {
        ms.push_back(retryFailedUploads(
            [&] {
                sim::SimReader reader(readerWith(sampleRecords(records)));
                reader.setByteTime(line.byteTime);
                reader.setTurnaround(line.turnaround);
                return endToClearMs(collectOnce(reader, figure).trace);
            },
            retries));
    }
    const double mid = median(ms);
    const double p99 = percentile(ms, 99);

    FigureResult f;
    f.key = QStringLiteral("end_to_clear");
    f.title = QStringLiteral("End marker to clear on the host, %1 verified collections").arg(runs);
    f.measured = QStringLiteral("median %1 ms, p99 %2 ms").arg(mid, 0, 'f', 3).arg(p99, 0, 'f', 3);
    f.goal = QStringLiteral("<= %1 ms").arg(kGoalEndToClearMs, 0, 'f', 0);
    f.met = mid <= kGoalEndToClearMs && p99 <= kGoalEndToClearMs;
    f.values = {
        {QStringLiteral("median_ms"), rounded(mid, 4)},
        {QStringLiteral("p99_ms"), rounded(p99, 4)},
        {QStringLiteral("max_ms"), rounded(maximum(ms), 4)},
        {QStringLiteral("records"), records},
        {QStringLiteral("runs"), runs},
    };
    retries.addTo(f.values);
    f.note = QStringLiteral("End to clear: from the last byte of the end marker of the pass that "
                            "matched to the first byte of the clear, on an unpaced line.");
    if (const QString retried = retries.note(); !retried.isEmpty())
        f.note += QLatin1Char(' ') + retried;
    return f;
}

FigureResult verifiedCollect(const Settings& settings) {
    const std::string figure = "verified collect";
    const int records = settings.smoke ? 10 : 100;
    std::vector<double> ratios, elapsed, passes, floors, hostMs, betweenMs;
    Retries retries;
    for (int i = 0; i < settings.repeat; ++i) {
        const Collected c = retryFailedUploads(
            [&] {
                sim::SimReader reader(readerWith(sampleRecords(records)));
                reader.setByteTime(kPacedLine.byteTime);
                reader.setTurnaround(kPacedLine.turnaround);
                return collectOnce(reader, figure);
            },
            retries);
        const Passes p = passesIn(c.trace, "verified collect");
        const double line = lineSeconds(c.trace);
        ratios.push_back(c.seconds / p.passLine);
        elapsed.push_back(c.seconds);
        passes.push_back(p.passLine);
        floors.push_back(line / p.passLine);
        hostMs.push_back((c.seconds - line) * 1000);
        betweenMs.push_back(p.betweenMs);
    }
    const double ratio = median(ratios);

    FigureResult f;
    f.key = QStringLiteral("verified_collect");
    f.title = QStringLiteral("Verified collection, %1 x 40 chars at 9600 baud").arg(records);
    f.measured = QStringLiteral("%1 x one pass's line time (%2 s for %3 s)")
                     .arg(ratio, 0, 'f', 3)
                     .arg(median(elapsed), 0, 'f', 2)
                     .arg(median(passes), 0, 'f', 2);
    f.goal = QStringLiteral("<= %1").arg(kGoalVerifiedRatio, 0, 'f', 2);
    f.met = ratio <= kGoalVerifiedRatio;
    f.values = {
        {QStringLiteral("ratio"), rounded(ratio, 4)},
        {QStringLiteral("run_ratios"), toJson(ratios, 4)},
        {QStringLiteral("run_elapsed_s"), toJson(elapsed)},
        {QStringLiteral("pass_line_time_s"), rounded(median(passes))},
        {QStringLiteral("line_only_ratio"), rounded(median(floors), 4)},
        {QStringLiteral("host_time_ms"), rounded(median(hostMs), 1)},
        {QStringLiteral("between_passes_ms"), rounded(median(betweenMs), 2)},
        {QStringLiteral("records"), records},
        {QStringLiteral("runs"), settings.repeat},
    };
    retries.addTo(f.values);
    f.note = QStringLiteral("Verified collection: identify, clock, upload, a second pass compared "
                            "with the file, clear and the empty check, against the line time of "
                            "the upload's pass alone. Its bytes alone take %1 x; the host's own "
                            "time is %2 ms, %3 ms of it between the passes (the file's commit).")
                 .arg(median(floors), 0, 'f', 3)
                 .arg(median(hostMs), 0, 'f', 0)
                 .arg(median(betweenMs), 0, 'f', 1);
    if (const QString retried = retries.note(); !retried.isEmpty())
        f.note += QLatin1Char(' ') + retried;
    return f;
}

} // namespace bench
