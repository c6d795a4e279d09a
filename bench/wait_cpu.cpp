// Figure 3: what the window's thread spends while a slow reader keeps it
// waiting. The first record request goes unanswered by the simulator; a
// feeder thread then sends the reply one character every 200 ms.

#include "figure.h"
#include "host.h"
#include "stats.h"
#include "thread_clock.h"

#include <algorithm>
#include <stop_token>
#include <thread>

namespace bench {

namespace {
using namespace std::chrono_literals;

constexpr double kGoalPercent = 2.0;
constexpr auto kCharEvery = 200ms;

// Sleeps until `t`, or less when a stop is requested; false then.
bool sleepUntil(const std::stop_token& stop, Clock::time_point t) {
    constexpr auto slice = 20ms; // how soon a stop request is noticed
    for (auto now = Clock::now(); now < t; now = Clock::now()) {
        if (stop.stop_requested())
            return false;
        std::this_thread::sleep_for(std::min<Clock::duration>(t - now, slice));
    }
    return !stop.stop_requested();
}

// Once the reader has the first record request, sends `chars` characters
// against a fixed schedule (so a late wake-up does not push the rest back),
// then the CR that ends the reply.
void feedSlowly(const std::stop_token& stop, sim::SimReader& reader, int chars) {
    const auto asked = [](const std::string& r) { return r.find("lr\rl\r") != std::string::npos; };
    const auto giveUp = Clock::now() + 60s;
    while (!reader.waitFor(asked, 100ms))
        if (stop.stop_requested() || Clock::now() > giveUp)
            return;
    // Well inside the host's 250 ms per-character time-out.
    auto next = Clock::now() + kCharEvery / 2;
    for (int i = 0; i <= chars; ++i, next += kCharEvery) {
        if (!sleepUntil(stop, next))
            return;
        reader.inject(i < chars ? "x" : "\r");
    }
}

struct Run {
    Clock::duration cpu{};
    double wallS = 0;
};

Run runOnce(int chars) {
    Rig rig(readerWith({}), kPacedLine);
    sim::Fault silent;
    silent.noAnswer = true;
    rig.reader.setFault("l", silent, 0, 1);

    const ThreadClock clock;
    const auto cpuBefore = clock.now().cpu;
    std::jthread feeder(feedSlowly, std::ref(rig.reader), chars);
    const UploadTiming t = rig.upload();
    const auto cpu = clock.now().cpu - cpuBefore;
    feeder.request_stop();
    if (damagedRecords(rig.host.uploadedBytes(), {std::string(std::size_t(chars), 'x')}) != 0)
        throw BenchFailure("wait CPU: the slow reply did not come out as one record");
    return {cpu, toSeconds(t.completed - t.clicked)};
}
} // namespace

FigureResult waitCpu(const Settings& settings) {
    const int chars = settings.smoke ? 5 : 50;
    Retries retries(3);
    const Run r = retryFailedUploads([&] { return runOnce(chars); }, retries);
    const double wall = r.wallS;
    const auto cpu = r.cpu;
    const double percent = 100 * toSeconds(cpu) / wall;

    FigureResult f;
    f.key = QStringLiteral("wait_cpu");
    f.title = QStringLiteral("Window-thread CPU, reader sending 1 char/200 ms");
    f.measured = QStringLiteral("%1 % of one core (%2 ms in %3 s)")
                     .arg(percent, 0, 'f', 3)
                     .arg(toMs(cpu), 0, 'f', 1)
                     .arg(wall, 0, 'f', 2);
    f.goal = QStringLiteral("< %1 %").arg(kGoalPercent);
    f.met = percent < kGoalPercent;
    f.values = {
        {QStringLiteral("cpu_percent"), rounded(percent, 4)},
        {QStringLiteral("cpu_ms"), rounded(toMs(cpu))},
        {QStringLiteral("wall_s"), rounded(wall)},
        {QStringLiteral("characters"), chars},
        {QStringLiteral("runs"), 1},
    };
    retries.addTo(f.values);
    f.note = retries.note();
    return f;
}

} // namespace bench
