// Figure 4: how late a 10 ms timer of the window's thread runs while an
// upload on a 9600-baud line is under way.

#include "figure.h"
#include "host.h"
#include "stats.h"
#include "thread_clock.h"

#include <QCoreApplication>
#include <QTimer>
#include <array>

namespace bench {

namespace {
using namespace std::chrono_literals;

constexpr auto kInterval = 10ms;
constexpr double kGoalMs = 20;

// Where in the operation a late tick came: before the first byte on the line
// (port open), among the exchanges, or after the last byte (file sync, close).
enum Phase { Opening, Exchanges, Closing, PhaseCount };
constexpr std::array<const char*, PhaseCount> kPhaseNames{"opening", "exchanges", "closing"};

struct Tick {
    Clock::time_point at;
    ThreadTimes times; // the thread's CPU and run-queue wait so far
};

struct Run {
    std::vector<double> lateMs;
    std::array<double, PhaseCount> worstMs{}; // worst lateness per phase
    // Since the tick before the worst one: the thread's time running, and
    // waiting for a CPU; the rest of that interval it was blocked.
    double worstRanMs = 0, worstWaitedMs = 0;
};

// Each tick against the time it was due. The schedule follows Qt's for a
// precise timer: due one interval after the last due time, or one interval
// after a tick that came too late for that.
Run lateness(Clock::time_point started, ThreadTimes atStart, const std::vector<Tick>& ticks,
             Clock::time_point firstByte, Clock::time_point lastByte) {
    Run r;
    r.lateMs.reserve(ticks.size());
    Clock::time_point due = started + kInterval;
    ThreadTimes before = atStart;
    double worst = 0;
    for (const Tick& t : ticks) {
        const double late = toMs(t.at - due);
        r.lateMs.push_back(late);
        const Phase phase = t.at < firstByte ? Opening : t.at <= lastByte ? Exchanges : Closing;
        r.worstMs[phase] = std::max(r.worstMs[phase], late);
        if (late > worst) {
            worst = late;
            r.worstRanMs = toMs(t.times.cpu - before.cpu);
            r.worstWaitedMs = toMs(t.times.waited - before.waited);
        }
        before = t.times;
        due += kInterval;
        if (due < t.at)
            due = t.at + kInterval;
    }
    return r;
}

Run runOnce(int records, int& damaged) {
    Rig rig(readerWith(sampleRecords(records)), kPacedLine);
    const ThreadClock clock;
    std::vector<Tick> ticks;
    ticks.reserve(4096);
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    ticker.setInterval(kInterval);
    QObject::connect(&ticker, &QTimer::timeout, [&ticks, &clock] {
        const auto at = Clock::now();
        ticks.push_back({at, clock.now()});
    });
    const ThreadTimes atStart = clock.now();
    // Taken before start(): a tick is never thought earlier than it was.
    const auto started = Clock::now();
    ticker.start();
    damaged += rig.upload().damagedRecords;
    // A tick held up by the operation's last step is still delivered.
    QCoreApplication::processEvents();
    ticker.stop();
    const std::vector<sim::LineByte> trace = rig.reader.trace();
    if (ticks.empty() || trace.empty())
        throw BenchFailure("event latency: no ticks or no line traffic during the upload");
    return lateness(started, atStart, ticks, trace.front().at, trace.back().at);
}
} // namespace

FigureResult eventLatency(const Settings& settings) {
    const int records = settings.smoke ? 10 : 200;
    std::vector<double> worsts, worstRuns, worstWaits;
    std::array<std::vector<double>, PhaseCount> phaseWorsts;
    std::size_t tickCount = 0;
    Retries retries;
    for (int i = 0; i < settings.repeat; ++i) {
        const Run r =
            retryFailedUploads([&] { return runOnce(records, retries.damaged); }, retries);
        worsts.push_back(std::max(0.0, maximum(r.lateMs)));
        worstRuns.push_back(r.worstRanMs);
        worstWaits.push_back(r.worstWaitedMs);
        for (int p = 0; p < PhaseCount; ++p)
            phaseWorsts[p].push_back(r.worstMs[p]);
        tickCount += r.lateMs.size();
    }
    const double worst = median(worsts);

    FigureResult f;
    f.key = QStringLiteral("event_latency");
    f.title = QStringLiteral("Event latency, 10 ms timer during %1-rec upload").arg(records);
    f.measured = QStringLiteral("worst tick %1 ms late (all runs: %2 ms)")
                     .arg(worst, 0, 'f', 2)
                     .arg(maximum(worsts), 0, 'f', 2);
    f.goal = QStringLiteral("<= %1 ms late").arg(kGoalMs);
    f.met = worst <= kGoalMs;
    f.values = {
        {QStringLiteral("worst_late_ms"), rounded(worst)},
        {QStringLiteral("run_worst_late_ms"), toJson(worsts)},
        {QStringLiteral("run_worst_tick_ran_ms"), toJson(worstRuns)},
        {QStringLiteral("run_worst_tick_cpu_wait_ms"), toJson(worstWaits)},
        {QStringLiteral("worst_late_all_runs_ms"), rounded(maximum(worsts))},
        {QStringLiteral("ticks"), double(tickCount)},
        {QStringLiteral("records"), records},
        {QStringLiteral("runs"), settings.repeat},
    };
    retries.addTo(f.values);
    QStringList phases;
    for (int p = 0; p < PhaseCount; ++p) {
        const QString name = QString::fromLatin1(kPhaseNames[p]);
        f.values.insert(QStringLiteral("run_worst_late_ms_") + name, toJson(phaseWorsts[p]));
        phases << QStringLiteral("%1 %2 ms").arg(name).arg(median(phaseWorsts[p]), 0, 'f', 1);
    }
    QStringList waits;
    for (std::size_t i = 0; i < worsts.size(); ++i)
        waits << QStringLiteral("%1 late/%2 ran/%3 waited")
                     .arg(worsts[i], 0, 'f', 1)
                     .arg(worstRuns[i], 0, 'f', 1)
                     .arg(worstWaits[i], 0, 'f', 1);
    f.note = QStringLiteral("Worst tick by where it came (median of runs): %1; opening is the "
                            "click to the first byte on the line, closing the last byte to the "
                            "completion message. Each run's worst tick, with what the window's "
                            "thread did since the tick before (ms; the rest it was blocked): "
                            "%2.")
                 .arg(phases.join(QStringLiteral(", ")), waits.join(QStringLiteral(", ")));
    if (const QString retried = retries.note(); !retried.isEmpty())
        f.note += QLatin1Char(' ') + retried;
    return f;
}

} // namespace bench
