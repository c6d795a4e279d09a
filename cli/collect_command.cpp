#include "collect_command.h"

#include "collect_report.h"
#include "collection.h"
#include "exit_codes.h"
#include "failure_notice.h"
#include "file_ops.h"
#include "messages.h"
#include "parallel_readers.h"
#include "passwords.h"
#include "printable.h"
#include "reader_targets.h"
#include "report.h"
#include "report_file.h"
#include "terminal.h"
#include "upload_target.h"

#include <QDir>
#include <QFileInfo>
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
           const std::function<void()>& printLines, const QStringList& failures, int code) {
    const Invocation& inv = c.invocation;
    if (inv.json)
        c.output.out(compact(json));
    else
        printLines();
    FailureNotice notice(c.output);
    for (const QString& line : failures)
        notice.say(line);
    if (inv.reportFile.isEmpty())
        return code;
    const QString problem = writeReportFile(inv.reportFile, compact(json).toUtf8());
    if (problem.isEmpty())
        return code;
    notice.say(QStringLiteral("quar-zt-cli: %1").arg(problem));
    return code == Done ? int(FileError) : code;
}

// Refused before any port is opened.
int refuse(const CollectContext& c, const Ending& ending, const QString& message) {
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
        c, o, [] {}, failures, exitCode(ending));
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
    // Never made here: a share that is not mounted must not turn into a
    // local folder that nobody collects from.
    if (const QFileInfo folder(outDir); !folder.exists() && !folder.isSymLink())
        return refuse(c, {ops::Status::FileError},
                      QStringLiteral("The folder %1 does not exist; --out names an existing "
                                     "folder, which is never created")
                          .arg(outDir));
    if (const QString refusal = ops::folderRefusal(outDir); !refusal.isEmpty())
        return refuse(
            c, {ops::Status::FileError},
            QString::fromLatin1(words::messages::uploadFolderRefused).arg(outDir, refusal));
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

    const files::RecordFormat format = *files::recordFormatNamed(inv.format);
    std::vector<ops::CollectResult> results(size_t(targets.size()));
    ParallelReaders readers(int(targets.size()));
    CollectProgress progress(targets, !inv.json && isTerminal(kStandardError));
    c.onStop = [&readers] { readers.stop(); };
    readers.run(
        [&](int i, serial::ReaderLink& link, ops::Events& events) {
            const ReaderTarget& t = targets[i];
            ops::CollectRequest request;
            request.device = t.device;
            request.file = QDir(outDir).filePath(names[i]);
            request.format = format;
            request.csv.reader = t.label;
            request.csv.port = t.device;
            request.password = password;
            request.clear = inv.clear;
            request.verify = inv.verify;
            request.setClock = inv.setClock;
            results[size_t(i)] = ops::collect(link, events, request);
        },
        [&] { progress.draw([&readers](int i) { return readers.records(i); }); });
    c.onStop = [] {};
    progress.finish([&results](int i) { return results[size_t(i)].records; });

    const CollectReport report(targets, results, c.signal(), inv.absentOk);
    return finish(
        c, report.json(), [&] { report.print(c.output); }, report.failures(), report.exitCode());
}

} // namespace cli
