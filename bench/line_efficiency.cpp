// Figure 1: how close an upload on a 9600-baud line comes to the time its
// bytes alone need on the line.

#include "figure.h"
#include "host.h"
#include "stats.h"

namespace bench {

namespace {
constexpr double kByteSeconds = 10.0 / 9600.0; // 8N1: ten bits a byte
constexpr double kGoal = 1.02;

struct Run {
    double elapsed = 0;    // s, click to completion message
    double lineTime = 0;   // s, every byte of the operation at 9600 baud
    double modelFloor = 0; // s, the least the simulator's line model allows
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
    r.lineTime = double(trace.size()) * kByteSeconds;
    // The simulator counts a frame's first byte on arrival and writes each
    // answer byte at the start of its slot: one byte time less per frame and
    // per answer than a real line.
    r.modelFloor = double(trace.size() - frames - answers) * kByteSeconds;
    r.startMs = toMs(trace.front().at - t.clicked);
    r.endMs = toMs(t.completed - trace.back().at);
    r.damaged = t.damagedRecords;
    return r;
}
} // namespace

FigureResult lineEfficiency(const Settings& settings) {
    const int records = settings.smoke ? 10 : 200;
    std::vector<double> ratios, floors, estimates, elapsed, starts, turns, ends, readers;
    double lineTime = 0;
    Retries retries;
    for (int i = 0; i < settings.repeat; ++i) {
        const Run r = retryFailedUploads([&] { return runOnce(records); }, retries);
        ratios.push_back(r.elapsed / r.lineTime);
        floors.push_back(r.modelFloor / r.lineTime);
        estimates.push_back(1 + (r.startMs + r.turnsMs + r.endMs) / 1000 / r.lineTime);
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
        {QStringLiteral("sim_model_floor_ratio"), rounded(median(floors), 4)},
        {QStringLiteral("host_start_ms"), rounded(median(starts), 2)},
        {QStringLiteral("host_turnarounds_ms"), rounded(median(turns), 2)},
        {QStringLiteral("host_end_ms"), rounded(median(ends), 2)},
        {QStringLiteral("sim_answer_delay_ms"), rounded(median(readers), 2)},
        {QStringLiteral("estimated_full_byte_line_ratio"), rounded(median(estimates), 4)},
    };
    retries.addTo(f.values);
    f.note = QStringLiteral(
                 "The simulator's line model alone needs %1 x line time here (it charges one "
                 "byte time less per frame and per answer than a real line). The host's own "
                 "time: %2 ms before the first byte, %3 ms between replies and next frames, "
                 "%4 ms after the last byte; on a line charging every byte in full that makes "
                 "about %5 x.")
                 .arg(median(floors), 0, 'f', 3)
                 .arg(median(starts), 0, 'f', 1)
                 .arg(median(turns), 0, 'f', 1)
                 .arg(median(ends), 0, 'f', 1)
                 .arg(median(estimates), 0, 'f', 3);
    if (const QString retried = retries.note(); !retried.isEmpty())
        f.note += QLatin1Char(' ') + retried;
    return f;
}

} // namespace bench
