#include "collect_command.h"

#include "collect_report.h"
#include "collect_request.h"
#include "collection.h"
#include "exit_codes.h"
#include "parallel_readers.h"
#include "passwords.h"
#include "reader_targets.h"
#include "report.h"
#include "terminal.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace cli {

namespace {

QString compact(const QJsonObject& object) {
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact)) +
           QLatin1Char('\n');
}

// Refused before any port is opened.
int refuse(const CollectContext& c, const Ending& ending, const QString& message) {
    if (c.invocation.json) {
        QJsonObject o = ending.usage
                            ? usageJson(QStringLiteral("collect"), message)
                            : QJsonObject{{QStringLiteral("command"), QStringLiteral("collect")},
                                          {QStringLiteral("status"), endingName(ending)},
                                          {QStringLiteral("exit"), exitCode(ending)},
                                          {QStringLiteral("message"), message},
                                          {QStringLiteral("detail"), QString()}};
        o.insert(QStringLiteral("readers"), QJsonArray());
        c.output.out(compact(o));
    } else {
        c.output.err(QStringLiteral("quar-zt-cli: %1\n").arg(message));
    }
    return exitCode(ending);
}

} // namespace

int runCollect(const CollectContext& c) {
    const Invocation& inv = c.invocation;
    const ReaderTargets found = readerTargets(inv);
    if (found.noneFound)
        return refuse(c, {ops::Status::CannotOpen}, found.refusal);
    if (!found.refusal.isEmpty())
        return refuse(c, {ops::Status::Declined, true}, found.refusal);
    CollectPlan plan = collectPlan(inv);
    if (const QString problem = folderProblem(plan.folder); !problem.isEmpty())
        return refuse(c, {ops::Status::FileError}, problem);
    const QList<ReaderTarget>& targets = found.targets;
    const QDateTime started = QDateTime::currentDateTime();
    for (const ReaderTarget& t : targets) {
        if (const QString problem = nameProblem(plan, t, started); !problem.isEmpty())
            return refuse(c, {ops::Status::Declined, true}, problem);
    }
    if (!inv.passwordFile.isEmpty()) {
        const PasswordsRead read =
            readReaderPassword(inv.passwordFile, [&c] { return c.signal() != 0; });
        if (read.interrupted)
            return refuse(c, {ops::Status::Cancelled, false, c.signal()}, QString());
        if (!read.passwords)
            return refuse(c, {ops::Status::Declined, true}, read.error);
        plan.password = read.passwords->current.toLatin1();
    }

    std::vector<ops::CollectResult> results(size_t(targets.size()));
    ParallelReaders readers(int(targets.size()));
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

    const CollectReport report(targets, results, c.signal());
    if (inv.json)
        c.output.out(compact(report.json()));
    else
        report.print(c.output);
    return report.exitCode();
}

} // namespace cli
