#include "collect_command.h"

#include "collect_report.h"
#include "collect_request.h"
#include "collection.h"
#include "exit_codes.h"
#include "file_ops.h"
#include "parallel_readers.h"
#include "passwords.h"
#include "printable.h"
#include "reader_targets.h"
#include "report.h"
#include "terminal.h"

#include <QDir>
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

// Why a file name made from --name cannot be a file of its own in folder.
QString nameProblem(const QString& name, const QString& folder) {
    if (name == QLatin1String(".") || name == QLatin1String(".."))
        return QStringLiteral("--name makes the file name %1, which names a folder").arg(name);
    if (files::nameTooLong(folder, name))
        return QStringLiteral("--name makes the file name %1, longer than the file system of %2 "
                              "takes")
            .arg(printable(name.toUtf8()), folder);
    return {};
}

} // namespace

int runCollect(const CollectContext& c) {
    const Invocation& inv = c.invocation;
    const ReaderTargets found = readerTargets(inv);
    if (found.noneFound)
        return refuse(c, {ops::Status::CannotOpen}, found.refusal);
    if (!found.refusal.isEmpty())
        return refuse(c, {ops::Status::Declined, true}, found.refusal);
    const QString outDir = QDir(inv.outDir).absolutePath();
    if (const auto refusal = outFolderRefusal(outDir))
        return refuse(c, refusal->ending, refusal->message);
    const QList<ReaderTarget>& targets = found.targets;
    const QDateTime started = QDateTime::currentDateTime();
    QStringList names;
    for (const ReaderTarget& t : targets) {
        names << fileNameFor(inv.nameTemplate, t.label, started);
        if (const QString problem = nameProblem(names.back(), outDir); !problem.isEmpty())
            return refuse(c, {ops::Status::Declined, true}, problem);
    }
    std::optional<QByteArray> password;
    if (!inv.passwordFile.isEmpty()) {
        const PasswordsRead read =
            readReaderPassword(inv.passwordFile, [&c] { return c.signal() != 0; });
        if (read.interrupted)
            return refuse(c, {ops::Status::Cancelled, false, c.signal()}, QString());
        if (!read.passwords)
            return refuse(c, {ops::Status::Declined, true}, read.error);
        password = read.passwords->current.toLatin1();
    }

    std::vector<ops::CollectResult> results(size_t(targets.size()));
    ParallelReaders readers(int(targets.size()));
    CollectProgress progress(targets, !inv.json && isTerminal(kStandardError));
    c.onStop = [&readers] { readers.stop(); };
    readers.run(
        [&](int i, serial::ReaderLink& link, ops::Events& events) {
            results[size_t(i)] = ops::collect(
                link, events,
                collectRequest(inv, targets[i], QDir(outDir).filePath(names[i]), password));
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
