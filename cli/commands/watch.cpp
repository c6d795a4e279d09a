// watch: the readers of one PC collected as they are docked. Every interval
// each adapter is asked whether a reader answers; a reader that newly answers
// is collected at once, as collect would, and not again until it has been
// taken out and put back.

#include "alert_program.h"
#include "arguments.h"
#include "collect_options.h"
#include "collect_report.h"
#include "collect_request.h"
#include "exit_codes.h"
#include "failure_alerts.h"
#include "failure_notice.h"
#include "fleet_watch.h"
#include "outcome_words.h"
#include "passwords.h"
#include "printable.h"
#include "reader_targets.h"
#include "refusal.h"
#include "report.h"
#include "tracing.h"
#include "watch_report.h"

#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <utility>

namespace cli {

namespace {

struct WatchOptions {
    CollectOptions collection;
    int interval = 5; // seconds, 1 to kLongestInterval
    bool once = false;
    QString onFailure; // the program told of a failure, as given; empty for none
};

// A port that stays unavailable is said again on standard error this often.
constexpr std::chrono::hours kUnavailableRepeat{1};
// What a stop leaves the --on-failure programs still running to end.
constexpr std::chrono::seconds kProgramsAtStop{3};

// The fleet's plan and its events for the command line: the adapters named
// or found, the request from the options, and the report printed.
class CliFleet final : public fleet::FleetPlan, public fleet::FleetEvents {
public:
    // program: the --on-failure program's path, empty for none.
    CliFleet(Runtime& c, const WatchOptions& watch, CollectPlan plan, QList<ReaderTarget> named,
             const QString& program)
        : m_c(c), m_watch(watch), m_inv(watch.collection), m_plan(std::move(plan)),
          m_named(std::move(named)), m_report(c.output, watch.collection.json) {
        for (const ReaderTarget& t : m_named)
            m_targets.insert(t.device, t);
        if (!program.isEmpty())
            m_program = std::make_unique<fleet::AlertProgram>(program);
    }

    // A person is told even of the last round's failures; after a stop the
    // programs still running get only a little while.
    void finishPrograms() {
        if (m_program)
            m_program->finish(m_c.signal() != 0
                                  ? kProgramsAtStop
                                  : fleet::AlertProgram::kTimeLimit + kProgramsAtStop);
    }
    void hurryPrograms() {
        if (m_program)
            m_program->hurry(kProgramsAtStop);
    }

    void watching() {
        std::optional<QString> folder;
        if (m_inv.all)
            folder = byIdFolder(m_inv.byIdRoot);
        QStringList ports;
        for (const ReaderTarget& t : m_named)
            ports << t.device;
        m_report.watching(folder, ports, m_watch.interval, m_watch.once,
                          m_program ? m_program->path() : QString());
    }
    int highest() const { return m_highest.code(); }
    void stopped(int signal, int code) { m_report.stopped(signal, code); }

    // The plan.
    QStringList adapters() override {
        const QList<ReaderTarget> found =
            m_inv.all ? withAdapters(m_named, adaptersFound(m_inv.byIdRoot)) : m_named;
        QStringList devices;
        for (const ReaderTarget& t : found) {
            m_targets.insert(t.device, t);
            devices << t.device;
        }
        return devices;
    }

    std::optional<ops::CollectRequest> request(const QString& device) override {
        if (!readPassword(device))
            return std::nullopt;
        return collectRequest(m_plan, target(device), QDateTime::currentDateTime());
    }

    // The events.
    void adapterAdded(const QString& device) override { m_report.adapterAdded(target(device)); }
    void adapterRemoved(const QString& device) override { m_report.adapterRemoved(target(device)); }
    void unavailable(const QString& device, const serial::OpenFailure& failure) override {
        m_report.unavailable(target(device), words::openFailureDetail(device, failure));
        stillUnavailable(device, failure);
    }
    void stillUnavailable(const QString& device, const serial::OpenFailure& failure) override {
        const QString reason = words::openFailureDetail(device, failure);
        const QDateTime now = QDateTime::currentDateTime();
        fleet::FailureStreak& said =
            m_unavailableSaid.try_emplace(device, kUnavailableRepeat).first->second;
        if (const auto tell = said.failing(now); tell != fleet::FailureStreak::Tell::Nothing)
            m_report.stillUnavailable(target(device), reason,
                                      tell == fleet::FailureStreak::Tell::Again ? said.since()
                                                                                : std::nullopt);
        if (const auto alert = m_alerts.unavailable(device, now)) {
            ops::Outcome polled;
            polled.operation = ops::Operation::Probe;
            polled.status = ops::Status::CannotOpen;
            polled.step = ops::Step::Open;
            polled.device = device;
            polled.openFailure = failure;
            tell(device, *alert,
                 WatchReport::unavailableAlertFields(target(device), reason, polled,
                                                     m_identifications.value(device)),
                 now);
        }
    }
    void availableAgain(const QString& device) override { m_unavailableSaid.erase(device); }
    void docked(const QString& device, const QByteArray& identification) override {
        m_identifications.insert(device, identification);
        m_report.docked(target(device), identification);
    }
    void relocked(const QString& device, const ops::CollectResult&) override {
        m_report.relocked(target(device));
    }
    void collected(const QString& device, const ops::CollectResult& result) override {
        m_report.collected(target(device), result);
        if (const auto alert = m_alerts.collected(device))
            tell(device, *alert, readerJson(target(device), result, 0),
                 QDateTime::currentDateTime());
    }
    void failed(const QString& device, const ops::CollectResult& result,
                std::optional<int> retryIn) override {
        const int signal = m_c.signal();
        m_highest.add(readerExitCode(result, signal));
        m_report.failed(target(device), result, signal, retryIn);
        // A stop is no failure to tell anyone of.
        if (signal != 0 || result.status == ops::Status::Cancelled)
            return;
        const QDateTime now = QDateTime::currentDateTime();
        if (const auto alert = m_alerts.failed(device, now))
            tell(device, *alert, WatchReport::failedFields(target(device), result, signal, retryIn),
                 now);
    }
    void takenOut(const QString& device) override { m_report.takenOut(target(device)); }
    bool heard() override { return m_c.output.outFailure().isEmpty(); }

private:
    // The --on-failure program, told of `alert`: it runs beside the watch,
    // which says how it ended. now: the event's time, the streak's start at
    // its first.
    void tell(const QString& device, const fleet::Alert& alert, QJsonObject fields,
              const QDateTime& now) {
        if (!m_program)
            return;
        const QString kind = fleet::alertKindName(alert.kind);
        m_program->run(WatchReport::alertInput(kind, std::move(fields), alert.since, now),
                       [this, t = target(device), kind](const fleet::ProgramEnd& end) {
                           m_report.programEnded(t, kind, m_program->path(), end);
                       });
    }

    ReaderTarget target(const QString& device) const {
        return m_targets.value(device, ReaderTarget{device, {}, device, {}});
    }

    // A password file is read again for each collection, so that a changed
    // password needs no restart; a pipe gives its lines once, at the start.
    bool readPassword(const QString& device) {
        const QString& file = m_inv.passwordFile;
        if (file.isEmpty() || !QFileInfo(file).isFile())
            return true;
        const PasswordsRead read = readReaderPassword(file, [this] { return m_c.signal() != 0; });
        if (read.passwords) {
            m_plan.password = read.passwords->current.toLatin1();
            return true;
        }
        if (read.interrupted)
            return false;
        m_highest.add(Usage);
        FailureNotice(m_c.output)
            .say(QStringLiteral("quar-zt-cli: %1; %2 not collected")
                     .arg(read.error, shownName(target(device).label)));
        return false;
    }

    Runtime& m_c;
    const WatchOptions& m_watch;
    const CollectOptions& m_inv;
    CollectPlan m_plan;
    const QList<ReaderTarget> m_named;
    QHash<QString, ReaderTarget> m_targets; // every adapter seen, by device
    WatchReport m_report;
    std::unique_ptr<fleet::AlertProgram> m_program;
    fleet::FailureAlerts m_alerts;
    // By device: a port's unavailability as said on standard error, and the
    // reader last docked there.
    std::map<QString, fleet::FailureStreak> m_unavailableSaid;
    QHash<QString, QByteArray> m_identifications;
    HighestExit m_highest;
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

// Refused before any port is opened, as every command's usage errors are.
int refuse(Runtime& r, const Ending& ending, const QString& message) {
    return sayRefusal(r.output, {QStringLiteral("watch"), r.shared.json, message, ending});
}

// Before anything is opened: a failure must have somewhere to go.
std::optional<QString> programOf(Runtime& r, const QString& onFailure) {
    if (onFailure.isEmpty())
        return QString();
    const fleet::ProgramFound found = fleet::findProgram(onFailure);
    if (found.problem == fleet::ProgramFound::Problem::None)
        return found.path;
    refuse(r, {ops::Status::Declined, true}, programProblem(onFailure, found.problem));
    return std::nullopt;
}

// Returns the exit code: after a termination signal its code; with --once,
// 0 when every collection made was done, else the highest among them.
int watch(Runtime& c, const WatchOptions& w) {
    const CollectOptions& inv = w.collection;
    const std::optional<QString> program = programOf(c, w.onFailure);
    if (!program)
        return Usage;
    // The ports and readers named are checked once; the adapters --all
    // finds are looked for anew every round.
    const ReaderTargets found = readerTargets(inv, false);
    if (!found.refusal.isEmpty())
        return refuse(c, {ops::Status::Declined, true}, found.refusal);
    CollectPlan plan = collectPlan(inv);
    // Names are checked for the adapters there now; one that comes later
    // with a label too long for the folder fails its collection, reader kept.
    QList<ReaderTarget> present = found.targets;
    if (inv.all)
        present << adaptersFound(inv.byIdRoot);
    if (const auto refusal =
            preparePlan(inv, c.signal, present, plan, QDateTime::currentDateTime()))
        return refuse(c, refusal->ending, refusal->message);

    CliFleet cli(c, w, std::move(plan), found.targets, *program);
    fleet::FleetWatch watch(cli, cli, {w.interval, w.once, inv.clear});
    if (c.tracing)
        watch.traceWith([&c](const QString& device) { return c.tracing->forPort(device); });
    c.onStop = [&watch, &cli] {
        watch.stop();
        cli.hurryPrograms();
    };
    cli.watching();
    // A signal while the password was read, or before the watch runs.
    if (c.signal() != 0)
        watch.stop();
    watch.run();
    cli.finishPrograms();
    c.onStop = [] {};
    const int signal = c.signal();
    const int code =
        signal != 0 ? exitCode({ops::Status::Cancelled, false, signal}) : cli.highest();
    cli.stopped(signal, code);
    return code;
}

// Whole seconds only: a poll a second is the most a port is asked, and a
// day the longest a docked reader waits.
int intervalOf(const Arguments& a) {
    if (!a.isSet("interval"))
        return WatchOptions{}.interval;
    static const QRegularExpression digits(QStringLiteral("^[0-9]{1,6}$"));
    const QString value = a.value("interval");
    const int seconds = digits.match(value).hasMatch() ? value.toInt() : 0;
    if (seconds < 1 || seconds > kLongestInterval)
        refuseUsage(QStringLiteral("--interval takes a whole number of seconds, from 1 to %1")
                        .arg(kLongestInterval));
    return seconds;
}

Run parse(const Arguments& a) {
    WatchOptions w;
    w.collection = collectSources(a);
    w.once = a.isSet("once");
    w.onFailure = a.value("on-failure");
    if (a.isSet("on-failure") && w.onFailure.isEmpty())
        refuseUsage(QStringLiteral("--on-failure needs a program"));
    w.interval = intervalOf(a);
    collectTargets(a, w.collection);
    return [w](Runtime& r) { return watch(r, w); };
}

} // namespace

namespace commands {
extern const Command watch{
    .name = "watch",
    .summary = "collect each reader as it is docked, every --interval seconds; --once: one round",
    .place = 100,
    .options = {"port", "reader", "all", "by-id", "out", "into", "site", "password-file", "clear",
                "no-verify", "set-clock", "name", "format", "skip-empty", "interval", "once",
                "on-failure"},
    .ownOptions = {{"interval", "watch: seconds between two polls of the adapters (default 5).",
                    "seconds", 230},
                   {"once",
                    "watch: one round: poll every adapter once, collect the readers that "
                    "answer, and exit.",
                    nullptr, 240},
                   {"on-failure",
                    "watch: run this program (an absolute path or a name on PATH; no shell, no "
                    "arguments) with a reader's failure as one JSON object on its standard "
                    "input: when its failures start, after each day they last, and when it is "
                    "next collected.",
                    "program", 260, completion::Value::File}},
    .unattended = true,
    .parse = parse,
    .reportKeys = {},
};
} // namespace commands

} // namespace cli
