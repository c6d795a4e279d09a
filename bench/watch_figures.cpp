// Figures 11 and 12: quar-zt-cli watch over eight adapters whose readers are
// out of their cradles. What the watch process spends while nothing is
// docked, polling every 5 s; and how soon a reader put back is collected.

#include "cli_process.h"
#include "figure.h"
#include "host.h"
#include "stats.h"

#include <QTemporaryDir>

#include <csignal>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>
#include <unistd.h>

namespace bench {

namespace {
using namespace std::chrono_literals;

constexpr int kAdapters = 8;
constexpr double kGoalCpuPercent = 0.2;
constexpr double kGoalLateS = 0.5; // beyond the interval

// The process's user and system time so far, s, its threads' included.
double cpuOf(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // Fields after the command name, which may hold spaces: state is field 3,
    // utime and stime fields 14 and 15.
    std::istringstream rest(text.substr(text.rfind(')') + 2));
    std::string field;
    double ticks = 0;
    for (int i = 3; i <= 15 && rest >> field; ++i) {
        if (i >= 14)
            ticks += std::stod(field);
    }
    return ticks / double(::sysconf(_SC_CLK_TCK));
}

int identifies(const std::string& received) {
    int count = 0;
    for (size_t at = received.find("V\r"); at != std::string::npos;
         at = received.find("V\r", at + 1))
        ++count;
    return count;
}

// Eight undocked readers and the watch over them; stopped on destruction.
class WatchRig {
public:
    explicit WatchRig(int interval) : m_interval(interval) {
        QStringList args{QStringLiteral("watch"),      QStringLiteral("--json"),
                         QStringLiteral("--interval"), QString::number(interval),
                         QStringLiteral("--out"),      m_dir.path()};
        for (int i = 0; i < kAdapters; ++i) {
            readers.push_back(std::make_unique<sim::SimReader>(readerWith({"R 1001", "R 1002"})));
            readers.back()->setByteTime(kPacedLine.byteTime);
            readers.back()->setTurnaround(kPacedLine.turnaround);
            readers.back()->setDocked(false);
            args << QStringLiteral("--port") << QString::fromStdString(readers.back()->portName());
        }
        m_pid = spawnCli(args, m_dir.filePath(QStringLiteral("events.jsonl")), "watch");
    }
    ~WatchRig() {
        ::kill(m_pid, SIGTERM);
        const CliExit exit = waitForCli(m_pid, "watch");
        if (exit.code() != 128 + SIGTERM)
            std::fprintf(stderr, "watch: the watch ended with %s\n", exit.text().c_str());
    }
    WatchRig(const WatchRig&) = delete;
    WatchRig& operator=(const WatchRig&) = delete;

    pid_t pid() const { return m_pid; }
    // Waits until every undocked reader's line has carried `polls` identify
    // commands. An undocked reader hears nothing, so they are counted on
    // its trace: the bytes the host sent it.
    void waitForPolls(int polls) const {
        const auto giveUp = Clock::now() + std::chrono::seconds(m_interval * (polls + 2) + 10);
        for (const auto& r : readers) {
            for (;;) {
                std::string sent;
                for (const sim::LineByte& b : r->trace()) {
                    if (b.fromHost)
                        sent += char(b.byte);
                }
                if (identifies(sent) >= polls)
                    break;
                if (Clock::now() > giveUp)
                    throw BenchFailure("watch: an adapter was not polled");
                std::this_thread::sleep_for(50ms);
            }
        }
    }

    std::vector<std::unique_ptr<sim::SimReader>> readers;

private:
    int m_interval;
    QTemporaryDir m_dir;
    pid_t m_pid = -1;
};
} // namespace

FigureResult watchIdleCpu(const Settings& settings) {
    const int interval = settings.smoke ? 1 : 5;
    const int polls = settings.smoke ? 1 : 6;
    WatchRig rig(interval);
    rig.waitForPolls(2);
    const double cpuBefore = cpuOf(rig.pid());
    const auto started = Clock::now();
    rig.waitForPolls(2 + polls);
    const double cpu = cpuOf(rig.pid()) - cpuBefore;
    const double wall = toSeconds(Clock::now() - started);
    const double percent = 100 * cpu / wall;

    FigureResult f;
    f.key = QStringLiteral("watch_idle_cpu");
    f.title = QStringLiteral("watch over 8 empty cradles, --interval %1: its CPU").arg(interval);
    f.measured = QStringLiteral("%1 % of one core (%2 ms in %3 s, %4 polls of each)")
                     .arg(percent, 0, 'f', 3)
                     .arg(cpu * 1000, 0, 'f', 0)
                     .arg(wall, 0, 'f', 1)
                     .arg(polls);
    f.goal = QStringLiteral("< %1 %").arg(kGoalCpuPercent);
    f.met = percent < kGoalCpuPercent;
    f.values = {
        {QStringLiteral("cpu_percent"), rounded(percent, 4)},
        {QStringLiteral("cpu_ms"), rounded(cpu * 1000, 1)},
        {QStringLiteral("wall_s"), rounded(wall)},
        {QStringLiteral("polls"), polls},
        {QStringLiteral("interval_s"), interval},
        {QStringLiteral("adapters"), kAdapters},
    };
    f.note = QStringLiteral("Watch CPU: user and system time of the watch process (its threads "
                            "included, in clock ticks of 10 ms) over whole polling periods, "
                            "each adapter's reader out of its cradle.");
    return f;
}

FigureResult watchDockLatency(const Settings& settings) {
    const int interval = settings.smoke ? 1 : 5;
    const int dockings = settings.smoke ? 1 : kAdapters;
    WatchRig rig(interval);
    rig.waitForPolls(1);
    std::vector<double> latency;
    for (int i = 0; i < dockings; ++i) {
        // At a different point of the polling period each time.
        std::this_thread::sleep_for(
            std::chrono::milliseconds(interval * 1000 * (i + 1) / (dockings + 1)));
        sim::SimReader& reader = *rig.readers[std::size_t(i)];
        const auto docked = Clock::now();
        reader.setDocked(true);
        // The collection's first step after its identify: the protection query.
        if (!reader.waitFor(
                [](const std::string& got) { return got.find("p\r") != std::string::npos; },
                std::chrono::seconds(interval + 30)))
            throw BenchFailure("watch: a docked reader was not collected");
        latency.push_back(toSeconds(Clock::now() - docked));
    }
    const double worst = maximum(latency);

    FigureResult f;
    f.key = QStringLiteral("watch_dock_latency");
    f.title = QStringLiteral("watch, --interval %1: reader docked to its collection").arg(interval);
    f.measured = QStringLiteral("worst %1 s, median %2 s over %3 dockings")
                     .arg(worst, 0, 'f', 2)
                     .arg(median(latency), 0, 'f', 2)
                     .arg(dockings);
    f.goal = QStringLiteral("<= %1 s").arg(interval + kGoalLateS, 0, 'f', 1);
    f.met = worst <= interval + kGoalLateS;
    f.values = {
        {QStringLiteral("worst_s"), rounded(worst)},
        {QStringLiteral("median_s"), rounded(median(latency))},
        {QStringLiteral("latency_s"), toJson(latency)},
        {QStringLiteral("interval_s"), interval},
    };
    f.note = QStringLiteral("Dock latency: from a simulated reader put back in its cradle to the "
                            "collection's first command after the identify, docked at points "
                            "spread over the polling period.");
    return f;
}

} // namespace bench
