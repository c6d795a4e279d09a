// Figure 1: how close an upload on a 9600-baud line comes to the time its
// bytes alone need on the line.

#include "figure.h"
#include "host.h"
#include "stats.h"

namespace bench {

namespace {
constexpr double kGoal = 1.02;

struct Run {
    double elapsed = 0;     // s, click to completion message
    double lineTime = 0;    // s, every byte of the operation at 9600 baud
    std::size_t frames = 0; // commands the host sent
    // Where the host's own time went, in ms: before the first byte (port
    // open), between a reply's end and the next frame, after the last byte
    // (file sync, port close).
    double startMs = 0, turnsMs = 0, endMs = 0;
    double readerMs = 0; // the simulator's own delay before its answers
    int damaged = 0;
};

Run runOnce(int records) {
    Rig rig(readerWith(sampleRecords(records)), kPacedLine);
    const UploadTiming t = rig.upload();
    const std::vector<sim::LineByte> trace = rig.reader.trace();

    Run r;
    std::size_t frames = 0, answers = 0;
    // The last reply's end and the last frame's end, while nothing has followed them.
    const sim::LineByte* replyEnd = nullptr;
    const sim::LineByte* frameEnd = nullptr;
    bool inFrame = false, inAnswer = false;
    for (const sim::LineByte& b : trace) {
        if (b.fromHost) {
            if (!inFrame && replyEnd)
                r.turnsMs += toMs(b.at - replyEnd->at);
            replyEnd = nullptr;
            inFrame = b.byte != '\r';
            if (!inFrame) {
                ++frames;
                frameEnd = &b;
            }
        } else {
            if (!inAnswer && frameEnd)
                r.readerMs += toMs(b.at - frameEnd->at);
            frameEnd = nullptr;
            inAnswer = b.byte != '\r';
            if (!inAnswer) {
                ++answers;
                replyEnd = &b;
            }
        }
    }
    r.elapsed = toSeconds(t.completed - t.clicked);
    r.lineTime = lineSeconds(trace);
    r.frames = frames;
    r.startMs = toMs(trace.front().at - t.clicked);
    r.endMs = toMs(t.completed - trace.back().at);
    r.damaged = t.damagedRecords;
    return r;
}
} // namespace

FigureResult lineEfficiency(const Settings& settings) {
    const int records = settings.smoke ? 10 : 200;
    std::vector<double> ratios, hostMs, perExchangeMs, elapsed, starts, turns, ends, readers;
    double lineTime = 0;
    Retries retries;
    for (int i = 0; i < settings.repeat; ++i) {
        const Run r = retryFailedUploads([&] { return runOnce(records); }, retries);
        ratios.push_back(r.elapsed / r.lineTime);
        hostMs.push_back((r.elapsed - r.lineTime) * 1000);
        perExchangeMs.push_back((r.elapsed - r.lineTime) * 1000 /
                                double(std::max<std::size_t>(r.frames, 1)));
        elapsed.push_back(r.elapsed);
        starts.push_back(r.startMs);
        turns.push_back(r.turnsMs);
        ends.push_back(r.endMs);
        readers.push_back(r.readerMs);
        lineTime = r.lineTime;
        retries.damaged += r.damaged;
    }
    const double ratio = median(ratios);

    FigureResult f;
    f.key = QStringLiteral("line_efficiency");
    f.title = QStringLiteral("Line efficiency, upload %1 x 40 chars at 9600 baud").arg(records);
    f.measured = QStringLiteral("%1 x line time (%2 s for %3 s)")
                     .arg(ratio, 0, 'f', 3)
                     .arg(median(elapsed), 0, 'f', 2)
                     .arg(lineTime, 0, 'f', 2);
    f.goal = QStringLiteral("<= %1").arg(kGoal, 0, 'f', 2);
    f.met = ratio <= kGoal;
    f.values = {
        {QStringLiteral("ratio"), rounded(ratio, 4)},
        {QStringLiteral("run_ratios"), toJson(ratios, 4)},
        {QStringLiteral("run_elapsed_s"), toJson(elapsed)},
        {QStringLiteral("line_time_s"), rounded(lineTime)},
        {QStringLiteral("records"), records},
        {QStringLiteral("runs"), settings.repeat},
        {QStringLiteral("host_time_ms"), rounded(median(hostMs), 2)},
        {QStringLiteral("host_time_per_exchange_ms"), rounded(median(perExchangeMs), 3)},
        {QStringLiteral("host_start_ms"), rounded(median(starts), 2)},
        {QStringLiteral("host_turnarounds_ms"), rounded(median(turns), 2)},
        {QStringLiteral("host_end_ms"), rounded(median(ends), 2)},
        {QStringLiteral("sim_answer_delay_ms"), rounded(median(readers), 2)},
    };
    retries.addTo(f.values);
    f.note = QStringLiteral(
                 "The simulator charges every byte in both directions its full 10 bits at 9600 "
                 "baud, so what the upload takes beyond the line time is the host's own: %1 ms "
                 "in all, %2 ms per exchange (%3 ms from the click to the first byte, %4 ms "
                 "from the last byte to the completion message).")
                 .arg(median(hostMs), 0, 'f', 1)
                 .arg(median(perExchangeMs), 0, 'f', 3)
                 .arg(median(starts), 0, 'f', 1)
                 .arg(median(ends), 0, 'f', 1);
    if (const QString retried = retries.note(); !retried.isEmpty())
        f.note += QLatin1Char(' ') + retried;
    return f;
}

} // namespace bench
