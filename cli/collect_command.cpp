#include "collect_command.h"

#include "collect_report.h"
#include "collect_request.h"
#include "collection.h"
#include "exit_codes.h"
#include "failure_notice.h"
#include "passwords.h"
#include "reader_runner.h"
#include "reader_targets.h"
#include "report.h"
#include "report_file.h"
#include "terminal.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace cli {

namespace {

QString compact(const QJsonObject& object) {
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact)) +
           QLatin1Char('\n');
}

// The report on standard output, as lines or JSON, and in --report's file;
// every failure also on standard error and in the system's log. Returns
// code, or a file error when --report's file could not take the report.
int finish(const CollectContext& c, const QJsonObject& json,
           const std::function<void()>& printLines, const QStringList& failures, int code,
           const QStringList& ownFiles, bool writeReport = true) {
    const Invocation& inv = c.invocation;
    if (inv.json)
        c.output.out(compact(json));
    else
        printLines();
    FailureNotice notice(c.output);
    for (const QString& line : failures)
        notice.say(line);
    if (inv.reportFile.isEmpty() || !writeReport)
        return code;
    const QString problem = writeReportFile(inv.reportFile, compact(json).toUtf8(), ownFiles);
    if (problem.isEmpty())
        return code;
    notice.say(QStringLiteral("quar-zt-cli: %1").arg(problem));
    return code == Done ? int(FileError) : code;
}

// Refused before any port is opened; a report refused is not written.
int refuse(const CollectContext& c, const Ending& ending, const QString& message,
           bool reportRefused = false) {
    QJsonObject o = ending.usage
                        ? usageJson(QStringLiteral("collect"), message)
                        : QJsonObject{{QStringLiteral("command"), QStringLiteral("collect")},
                                      {QStringLiteral("status"), endingName(ending)},
                                      {QStringLiteral("exit"), exitCode(ending)},
                                      {QStringLiteral("message"), message},
                                      {QStringLiteral("detail"), QString()}};
    o.insert(QStringLiteral("readers"), QJsonArray());
    // A stop while the password file is read has nothing to say.
    const QStringList failures = message.isEmpty()
                                     ? QStringList()
                                     : QStringList{QStringLiteral("quar-zt-cli: %1").arg(message)};
    return finish(
        c, o, [] {}, failures, exitCode(ending), {}, !reportRefused);
}

} // namespace

std::optional<Refusal> preparePlan(const CollectContext& c, const QList<ReaderTarget>& targets,
                                   CollectPlan& plan, const QDateTime& at) {
    if (const QString problem = folderProblem(plan.folder); !problem.isEmpty())
        return Refusal{{ops::Status::FileError}, problem};
    for (const ReaderTarget& t : targets)
        if (const QString problem = nameProblem(plan, t, at); !problem.isEmpty())
            return Refusal{{ops::Status::Declined, true}, problem};
    if (const QString& report = c.invocation.reportFile; !report.isEmpty()) {
        if (const QString problem = reportNameProblem(plan, targets, report, at);
            !problem.isEmpty())
            return Refusal{{ops::Status::Declined, true}, problem, true};
        if (const QString problem = reportFileProblem(report); !problem.isEmpty())
            return Refusal{{ops::Status::FileError}, problem, true};
    }
    if (c.invocation.passwordFile.isEmpty())
        return std::nullopt;
    const PasswordsRead read =
        readReaderPassword(c.invocation.passwordFile, [&c] { return c.signal() != 0; });
    if (read.interrupted)
        return Refusal{{ops::Status::Cancelled, false, c.signal()}, QString()};
    if (!read.passwords)
        return Refusal{{ops::Status::Declined, true}, read.error};
    plan.password = read.passwords->current.toLatin1();
    return std::nullopt;
}

int runCollect(const CollectContext& c) {
    const Invocation& inv = c.invocation;
    const ReaderTargets found = readerTargets(inv);
    if (found.noneFound)
        return refuse(c, {ops::Status::CannotOpen}, found.refusal);
    if (!found.refusal.isEmpty())
        return refuse(c, {ops::Status::Declined, true}, found.refusal);
    CollectPlan plan = collectPlan(inv);
    const QList<ReaderTarget>& targets = found.targets;
    const QDateTime started = QDateTime::currentDateTime();
    if (const auto refusal = preparePlan(c, targets, plan, started))
        return refuse(c, refusal->ending, refusal->message, refusal->reportRefused);

    std::vector<ops::CollectResult> results(size_t(targets.size()));
    fleet::ReaderGroup readers(int(targets.size()));
    CollectProgress progress(targets, !inv.json && isTerminal(kStandardError));
    c.onStop = [&readers] { readers.stop(); };
    readers.run(
        [&](int i, serial::ReaderLink& link, ops::Events& events) {
            results[size_t(i)] =
                ops::collect(link, events, collectRequest(plan, targets[i], started));
        },
        [&] { progress.draw([&readers](int i) { return readers.records(i); }); });
    c.onStop = [] {};
    progress.finish([&results](int i) { return results[size_t(i)].records; });

    const CollectReport report(targets, results, c.signal(), inv.absentOk);
    QStringList made;
    for (const ops::CollectResult& r : results)
        made << r.file << r.upload.kept;
    return finish(
        c, report.json(), [&] { report.print(c.output); }, report.failures(), report.exitCode(),
        made);
}

} // namespace cli
