// Figure 2: how fast the host asks for the next record once a record reply
// has ended, read from the simulated reader's own trace.

#include "figure.h"
#include "host.h"
#include "stats.h"
#include "thread_clock.h"

#include <string>
#include <utility>

namespace bench {

namespace {
constexpr double kGoalMedianMs = 0.5;
constexpr double kGoalP99Ms = 2.0;

// From the CR ending each record reply to the first byte of the next frame,
// when that frame is the next record request.
std::vector<double> turnaroundsMs(const std::vector<sim::LineByte>& trace) {
    std::vector<double> out;
    std::string frame, lastFrame;
    const sim::LineByte* replyEnd = nullptr; // a record reply's CR, nothing after it yet
    for (const sim::LineByte& b : trace) {
        if (b.fromHost) {
            if (replyEnd && frame.empty() && b.byte == 'l')
                out.push_back(toMs(b.at - replyEnd->at));
            replyEnd = nullptr;
            frame.push_back(static_cast<char>(b.byte));
            if (b.byte == '\r')
                lastFrame = std::exchange(frame, {});
        } else if (b.byte == '\r' && lastFrame == "l\r") {
            replyEnd = &b;
        }
    }
    return out;
}

struct Run {
    std::vector<double> turnaroundsMs;
    // The window thread's own CPU time, and its time waiting for a CPU, per
    // record over the whole upload.
    double cpuMs = 0, waitedMs = 0;
};

// At least `wanted` turnarounds. An upload that failed still gave the
// turnarounds before its end; the next one uploads the rest.
Run collect(int wanted, LineModel line, Retries& retries) {
    Run r;
    const ThreadClock clock;
    Clock::duration cpu{}, waited{};
    while (r.turnaroundsMs.size() < std::size_t(wanted)) {
        Rig rig(readerWith(sampleRecords(wanted - int(r.turnaroundsMs.size()))), line);
        const ThreadTimes before = clock.now();
        try {
            rig.upload();
        } catch (const UploadFailed& failure) {
            if (!retries.record(failure))
                throw;
        }
        const ThreadTimes after = clock.now();
        cpu += after.cpu - before.cpu;
        waited += after.waited - before.waited;
        const std::vector<double> t = turnaroundsMs(rig.reader.trace());
        r.turnaroundsMs.insert(r.turnaroundsMs.end(), t.begin(), t.end());
    }
    r.cpuMs = toMs(cpu) / double(r.turnaroundsMs.size());
    r.waitedMs = toMs(waited) / double(r.turnaroundsMs.size());
    return r;
}
} // namespace

FigureResult hostTurnaround(const Settings& settings) {
    const int records = settings.smoke ? 50 : 1000;
    const LineModel line = unpacedLine(settings);
    std::vector<double> medians, p99s, worsts, cpus, waits;
    Retries retries(10);
    for (int i = 0; i < settings.repeat; ++i) {
        const Run r = collect(records, line, retries);
        medians.push_back(median(r.turnaroundsMs));
        p99s.push_back(percentile(r.turnaroundsMs, 99));
        worsts.push_back(maximum(r.turnaroundsMs));
        cpus.push_back(r.cpuMs);
        waits.push_back(r.waitedMs);
    }
    const double med = median(medians);
    const double p99 = median(p99s);

    FigureResult f;
    f.key = QStringLiteral("host_turnaround");
    f.title = QStringLiteral("Host turnaround, reply end to next request, %1 rec").arg(records);
    f.measured = QStringLiteral("median %1 ms, p99 %2 ms").arg(med, 0, 'f', 3).arg(p99, 0, 'f', 3);
    f.goal = QStringLiteral("median < %1 ms, p99 < %2 ms").arg(kGoalMedianMs).arg(kGoalP99Ms);
    f.met = med < kGoalMedianMs && p99 < kGoalP99Ms;
    f.values = {
        {QStringLiteral("median_ms"), rounded(med, 4)},
        {QStringLiteral("p99_ms"), rounded(p99, 4)},
        {QStringLiteral("run_medians_ms"), toJson(medians, 4)},
        {QStringLiteral("run_p99s_ms"), toJson(p99s, 4)},
        {QStringLiteral("run_worst_ms"), toJson(worsts, 4)},
        {QStringLiteral("records"), records},
        {QStringLiteral("runs"), settings.repeat},
        {QStringLiteral("reader_turnaround_ms"), toMs(line.turnaround)},
        {QStringLiteral("window_thread_cpu_ms_per_record"), rounded(median(cpus), 4)},
        {QStringLiteral("window_thread_cpu_wait_ms_per_record"), rounded(median(waits), 4)},
    };
    retries.addTo(f.values);
    f.note = QStringLiteral("Read from the simulator's trace: from writing a reply's CR to reading "
                            "the next request, so it includes the simulator thread's own "
                            "wake-up. Per record the window's thread used %1 ms of CPU and "
                            "waited %2 ms for one.")
                 .arg(median(cpus), 0, 'f', 3)
                 .arg(median(waits), 0, 'f', 3);
    if (const QString retried = retries.note(); !retried.isEmpty())
        f.note += QLatin1Char(' ') + retried;
    return f;
}

} // namespace bench
