#include "watch_command.h"

#include "alert_program.h"
#include "collect_report.h"
#include "collect_request.h"
#include "exit_codes.h"
#include "failure_alerts.h"
#include "outcome_words.h"
#include "printable.h"
#include "probe.h"
#include "reader_job.h"
#include "reader_targets.h"
#include "report.h"
#include "watch_report.h"
#include "watch_schedule.h"

#include <QEventLoop>
#include <QJsonDocument>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <memory>
#include <utility>
#include <vector>

namespace cli {

namespace {

using Clock = std::chrono::steady_clock;

// A port that stays unavailable is said again on standard error this often.
constexpr std::chrono::hours kUnavailableRepeat{1};
// What a stop leaves the --on-failure programs still running to end.
constexpr std::chrono::seconds kProgramsAtStop{3};

struct Adapter {
    ReaderTarget target;
    bool listed = true;       // still among the adapters found
    bool docked = false;      // a reader answered the last poll
    bool unavailable = false; // the last poll could not open the port
    // The port's unavailability as said on standard error.
    fleet::FailureStreak unavailableSaid{kUnavailableRepeat};
    QByteArray identification; // of the reader docked last
    int failures = 0;          // failed collections since it was docked
    // When a failed reader still in its cradle is tried again.
    std::optional<Clock::time_point> retryAt;
    enum class Work { None, Poll, Collect } work = Work::None;
    std::unique_ptr<ReaderJob> job;
    ops::Outcome polled;
    ops::CollectResult collected;
};

class Watcher {
public:
    // program: the --on-failure program's path, empty for none.
    Watcher(const CollectContext& c, CollectPlan plan, QList<ReaderTarget> named,
            const QString& program)
        : m_c(c), m_inv(c.invocation), m_plan(std::move(plan)), m_named(std::move(named)),
          m_report(c.output, c.invocation.json) {
        if (!program.isEmpty())
            m_program = std::make_unique<fleet::AlertProgram>(program);
    }
    ~Watcher() {
        m_c.onStop = [] {};
    }
    Watcher(const Watcher&) = delete;
    Watcher& operator=(const Watcher&) = delete;

    int run() {
        m_c.onStop = [this] { stop(); };
        std::optional<QString> folder;
        if (m_inv.all)
            folder = byIdFolder(m_inv);
        QStringList ports;
        for (const ReaderTarget& t : m_named)
            ports << t.device;
        m_report.watching(folder, ports, m_inv.interval, m_inv.once,
                          m_program ? m_program->path() : QString());
        if (!m_inv.once) {
            QObject::connect(&m_timer, &QTimer::timeout, &m_loop, [this] { round(); });
            m_timer.start(m_inv.interval * 1000);
        }
        round();
        // A signal while the password was read, or before the loop runs.
        if (m_c.signal() != 0)
            stop();
        if (!finished())
            m_loop.exec();
        // A person is told even of the last round's failures; a stop waits
        // only briefly.
        if (m_program)
            m_program->finish(m_c.signal() != 0
                                  ? kProgramsAtStop
                                  : fleet::AlertProgram::kTimeLimit + kProgramsAtStop);
        const int signal = m_c.signal();
        const int code =
            signal != 0 ? exitCode({ops::Status::Cancelled, false, signal}) : m_highest;
        m_report.stopped(signal, code);
        return code;
    }

private:
    void round() {
        m_ended.clear();
        if (m_inv.all)
            refresh(withAdapters(m_named, adaptersFound(m_inv)));
        else if (m_adapters.empty())
            refresh(m_named);
        for (const auto& a : m_adapters) {
            if (a->work == Adapter::Work::None && !halted())
                poll(*a);
        }
    }

    // Takes in the adapters that appeared and lets go of those gone; one
    // still at work is let go when its work ends.
    void refresh(const QList<ReaderTarget>& found) {
        for (const auto& a : m_adapters) {
            const auto now = std::find_if(found.begin(), found.end(), [&a](const ReaderTarget& t) {
                return t.device == a->target.device;
            });
            if (now == found.end() && a->listed) {
                a->listed = false;
                m_report.adapterRemoved(a->target);
            } else if (now != found.end()) {
                a->target.aliases = now->aliases;
            }
        }
        dropUnlisted();
        for (const ReaderTarget& t : found) {
            const bool known =
                std::any_of(m_adapters.begin(), m_adapters.end(),
                            [&t](const auto& a) { return a->target.device == t.device; });
            if (!known) {
                m_adapters.push_back(std::make_unique<Adapter>());
                m_adapters.back()->target = t;
                m_report.adapterAdded(t);
            }
        }
    }

    void dropUnlisted() {
        std::erase_if(m_adapters,
                      [](const auto& a) { return !a->listed && a->work == Adapter::Work::None; });
    }

    void poll(Adapter& a) {
        const QString device = a.target.device;
        start(a, Adapter::Work::Poll, [&a, device](serial::ReaderLink& link, ops::Events& events) {
            a.polled = ops::probe(link, events, device);
        });
    }

    void collect(Adapter& a) {
        const ops::CollectRequest request =
            collectRequest(m_plan, a.target, QDateTime::currentDateTime());
        start(a, Adapter::Work::Collect,
              [&a, request](serial::ReaderLink& link, ops::Events& events) {
                  a.collected = ops::collect(link, events, request);
              });
    }

    void start(Adapter& a, Adapter::Work work, ReaderJob::Work job) {
        a.work = work;
        a.job = std::make_unique<ReaderJob>(std::move(job), [this, &a] { ended(a); });
        a.job->start();
    }

    void ended(Adapter& a) {
        const Adapter::Work work = std::exchange(a.work, Adapter::Work::None);
        // Not destroyed from within its own signal.
        m_ended.push_back(std::move(a.job));
        if (work == Adapter::Work::Poll)
            polled(a);
        else
            collected(a);
        dropUnlisted();
        if (finished())
            m_loop.quit();
    }

    void polled(Adapter& a) {
        const ops::Outcome& p = a.polled;
        if (p.status == ops::Status::Cancelled || halted())
            return;
        const bool cannotOpen = p.status == ops::Status::CannotOpen;
        if (cannotOpen) {
            const QString reason = p.openFailure
                                       ? words::openFailureDetail(a.target.device, *p.openFailure)
                                       : QString();
            const QDateTime now = QDateTime::currentDateTime();
            if (!a.unavailable)
                m_report.unavailable(a.target, reason);
            if (const auto tell = a.unavailableSaid.failing(now);
                tell != fleet::FailureStreak::Tell::Nothing)
                m_report.stillUnavailable(a.target, reason,
                                          tell == fleet::FailureStreak::Tell::Again
                                              ? a.unavailableSaid.since()
                                              : std::nullopt);
            if (const auto alert = m_alerts.unavailable(a.target.device, now))
                tell(a, *alert,
                     WatchReport::unavailableAlertFields(a.target, reason, p, a.identification));
        } else {
            a.unavailableSaid.end();
        }
        a.unavailable = cannotOpen;
        // A port that cannot be opened says nothing of its cradle.
        if (cannotOpen || !a.listed)
            return;
        if (p.status != ops::Status::Done) {
            if (a.docked)
                m_report.takenOut(a.target);
            a.docked = false;
            a.failures = 0;
            a.retryAt.reset();
            return;
        }
        if (!a.docked) {
            a.docked = true;
            a.failures = 0;
            a.retryAt.reset();
            a.identification = p.identification ? p.identification->text : QByteArray();
            m_report.docked(a.target, a.identification);
            if (!halted())
                collect(a);
        } else if (a.retryAt && Clock::now() >= *a.retryAt) {
            collect(a);
        }
    }

    void collected(Adapter& a) {
        const ops::CollectResult& r = a.collected;
        const int signal = m_c.signal();
        if (r.absent() && signal == 0) {
            // Out of its cradle between the poll and the collection.
            m_report.takenOut(a.target);
            a.docked = false;
            a.retryAt.reset();
            return;
        }
        if (r.ok()) {
            a.retryAt.reset();
            a.failures = 0;
            m_report.collected(a.target, r);
            if (const auto alert = m_alerts.collected(a.target.device))
                tell(a, *alert, readerJson(a.target, r, 0));
            return;
        }
        m_highest = std::max(m_highest, readerExitCode(r, signal));
        std::optional<int> retryIn;
        if (!m_inv.once && signal == 0) {
            retryIn = retryDelaySeconds(m_inv.interval, ++a.failures);
            a.retryAt = Clock::now() + std::chrono::seconds(*retryIn);
        }
        m_report.failed(a.target, r, signal, retryIn);
        // A stop is no failure to tell anyone of.
        if (signal == 0) {
            if (const auto alert = m_alerts.failed(a.target.device, QDateTime::currentDateTime()))
                tell(a, *alert, WatchReport::failedFields(a.target, r, signal, retryIn));
        }
    }

    // The --on-failure program, told of `alert`: it runs beside the watch,
    // which says how it ended.
    void tell(const Adapter& a, const fleet::Alert& alert, QJsonObject fields) {
        if (!m_program)
            return;
        const QString kind = fleet::alertKindName(alert.kind);
        m_program->run(WatchReport::alertInput(kind, std::move(fields), alert.since),
                       [this, target = a.target, kind](const fleet::ProgramEnd& end) {
                           m_report.programEnded(target, kind, m_program->path(), end);
                       });
    }

    // A termination signal: every poll ends at once, a collection as
    // collect's does (the reader locked again).
    void stop() {
        m_timer.stop();
        if (m_program)
            m_program->hurry(kProgramsAtStop);
        for (const auto& a : m_adapters) {
            if (a->job)
                a->job->stop();
        }
        if (finished())
            m_loop.quit();
    }

    // Standard output failed: nobody hears of what is done from now on, so
    // nothing new starts; a collection running ends as it would.
    bool halted() {
        if (m_c.output.outFailure().isEmpty())
            return false;
        if (m_timer.isActive()) {
            m_timer.stop();
            for (const auto& a : m_adapters) {
                if (a->work == Adapter::Work::Poll)
                    a->job->stop();
            }
        }
        return true;
    }

    bool finished() {
        const bool busy = std::any_of(m_adapters.begin(), m_adapters.end(),
                                      [](const auto& a) { return a->work != Adapter::Work::None; });
        return !busy && (m_inv.once || m_c.signal() != 0 || halted());
    }

    const CollectContext& m_c;
    const Invocation& m_inv;
    const CollectPlan m_plan;
    const QList<ReaderTarget> m_named;
    WatchReport m_report;
    std::unique_ptr<fleet::AlertProgram> m_program;
    fleet::FailureAlerts m_alerts;
    std::vector<std::unique_ptr<Adapter>> m_adapters;
    std::vector<std::unique_ptr<ReaderJob>> m_ended;
    QEventLoop m_loop;
    QTimer m_timer;
    int m_highest = 0;
};

QString programProblem(const QString& name, fleet::ProgramFound::Problem problem) {
    using Problem = fleet::ProgramFound::Problem;
    const QString shownAs = shownName(words::nativePath(name));
    switch (problem) {
    case Problem::Relative:
        return QStringLiteral("--on-failure takes an absolute path or a program's name on PATH, "
                              "not %1")
            .arg(shownAs);
    case Problem::NotOnPath:
        return QStringLiteral("--on-failure: no program %1 on PATH").arg(shownAs);
    case Problem::Missing:
        return QStringLiteral("--on-failure: %1 does not exist").arg(shownAs);
    case Problem::NotAFile:
        return QStringLiteral("--on-failure: %1 is not a program's file").arg(shownAs);
    case Problem::NotExecutable:
        return QStringLiteral("--on-failure: %1 may not be run (no execute permission)")
            .arg(shownAs);
    case Problem::None:
        break;
    }
    return {};
}

// Refused before any port is opened.
int refuse(const CollectContext& c, const Ending& ending, const QString& message) {
    if (c.invocation.json) {
        const QJsonObject o =
            ending.usage ? usageJson(QStringLiteral("watch"), message)
                         : QJsonObject{{QStringLiteral("command"), QStringLiteral("watch")},
                                       {QStringLiteral("status"), endingName(ending)},
                                       {QStringLiteral("exit"), exitCode(ending)},
                                       {QStringLiteral("message"), message},
                                       {QStringLiteral("detail"), QString()}};
        c.output.out(QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact)) +
                     QLatin1Char('\n'));
    } else {
        c.output.err(QStringLiteral("quar-zt-cli: %1\n").arg(message));
    }
    return exitCode(ending);
}

} // namespace

int runWatch(const CollectContext& c) {
    const Invocation& inv = c.invocation;
    // Before anything is opened: a failure must have somewhere to go.
    QString program;
    if (!inv.onFailure.isEmpty()) {
        const fleet::ProgramFound found = fleet::findProgram(inv.onFailure);
        if (found.problem != fleet::ProgramFound::Problem::None)
            return refuse(c, {ops::Status::Declined, true},
                          programProblem(inv.onFailure, found.problem));
        program = found.path;
    }
    // The ports and readers named are checked once; the adapters --all
    // finds are looked for anew every round.
    Invocation named = inv;
    named.all = false;
    const ReaderTargets found = readerTargets(named);
    if (!found.refusal.isEmpty())
        return refuse(c, {ops::Status::Declined, true}, found.refusal);
    CollectPlan plan = collectPlan(inv);
    // Names are checked for the adapters there now; one that comes later
    // with a label too long for the folder fails its collection, reader kept.
    QList<ReaderTarget> present = found.targets;
    if (inv.all)
        present << adaptersFound(inv);
    if (const auto refusal = preparePlan(c, present, plan, QDateTime::currentDateTime()))
        return refuse(c, refusal->ending, refusal->message);
    Watcher watcher(c, std::move(plan), found.targets, program);
    return watcher.run();
}

} // namespace cli
