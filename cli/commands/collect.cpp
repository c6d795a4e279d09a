// collect: every reader at once, each in one opening of its port, reported
// as one line per reader and a total, or one JSON object.

#include "collect_options.h"
#include "collect_report.h"
#include "collect_request.h"
#include "collection.h"
#include "failure_notice.h"
#include "reader_runner.h"
#include "reader_targets.h"
#include "refusal.h"
#include "report_file.h"
#include "terminal.h"
#include "tracing.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace cli {

namespace {

// One line with a closing newline, the same for standard output and for the report file.
QString compact(const QJsonObject& object) {
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact)) +
           QLatin1Char('\n');
}

// The report on standard output, as lines or JSON, and in --report's file;
// every failure also on standard error and in the system's log. Returns
// code, or a file error when --report's file could not take the report.
int finish(const CollectOptions& o, Output& output, const QJsonObject& json,
           const std::function<void()>& printLines, const QStringList& failures, int code,
           const QStringList& ownFiles, bool writeReport = true) {
    // o.json only decides what standard output shows; the report file below takes the JSON object
    // either way.
    if (o.json)
        output.out(compact(json));
    else
        printLines();
    FailureNotice notice(output);
    for (const QString& line : failures)
        notice.say(line);
    if (o.reportFile.isEmpty() || !writeReport)
        return code;
    // Written after standard output has the report, so a file that cannot be written does not lose
    // it.
    const QString problem = writeReportFile(o.reportFile, compact(json).toUtf8(), ownFiles);
    if (problem.isEmpty())
        return code;
    notice.say(QStringLiteral("quar-zt-cli: %1").arg(problem));
    // A failure already found outranks the report file's: a code of 6 stays 6, and only Done turns
    // into FileError.
    return code == Done ? int(FileError) : code;
}

// Refused before any port is opened; a report refused is not written.
int refuse(const CollectOptions& o, Output& output, const Ending& ending, const QString& message,
           bool reportRefused = false) {
    QJsonObject json = refusalJson({QStringLiteral("collect"), o.json, message, ending});
    // Empty because no reader was contacted; a script can loop over it without a special case.
    json.insert(QStringLiteral("readers"), QJsonArray());
    // A stop while the password file is read has nothing to say.
    const QStringList failures = message.isEmpty()
                                     ? QStringList()
                                     : QStringList{QStringLiteral("quar-zt-cli: %1").arg(message)};
    // The line printer does nothing, as the message travels in failures. The last value turns
    // "refused" round into "write it".
    return finish(
        o, output, json, [] {}, failures, exitCode(ending), {}, !reportRefused);
}

int collect(Runtime& r, const CollectOptions& o) {
    const ReaderTargets found = readerTargets(o, o.all);
    // Both refusals carry their text in found.refusal, so noneFound has to be tested first;
    // otherwise finding no reader would end as a usage error.
    if (found.noneFound)
        return refuse(o, r.output, {ops::Status::CannotOpen}, found.refusal);
    if (!found.refusal.isEmpty())
        return refuse(o, r.output, {ops::Status::Declined, true}, found.refusal);
    CollectPlan plan = collectPlan(o);
    const QList<ReaderTarget>& targets = found.targets;
    // One moment for the whole run: preparePlan() checks the file names with it and each request
    // is made with it, so the two agree.
    const QDateTime started = QDateTime::currentDateTime();
    if (const auto refusal = preparePlan(o, r.signal, targets, plan, started))
        return refuse(o, r.output, refusal->ending, refusal->message, refusal->reportRefused);

    // Sized before the run and not resized after: each reader's callback writes only the element
    // at its own index.
    std::vector<ops::CollectResult> results(size_t(targets.size()));
    fleet::ReaderGroup readers(int(targets.size()), [&r, &targets](int i) {
        return r.tracing ? r.tracing->forPort(targets[i].device) : nullptr;
    });
    // Keeps a reference to targets, so found has to outlive it.
    CollectProgress progress(targets, !o.json && isTerminal(kStandardError));
    // The handler refers to the local readers, so it is replaced by an empty one after the run;
    // left in place, a later stop would reach a destroyed object.
    r.onStop = [&readers] { readers.stop(); };
    readers.run(
        [&](int i, serial::ReaderLink& link, ops::Events& events) {
            results[size_t(i)] =
                ops::collect(link, events, collectRequest(plan, targets[i], started));
        },
        [&] { progress.draw([&readers](int i) { return readers.records(i); }); });
    r.onStop = [] {};
    // The final counts come from the results, not from the live counters, so they agree with the
    // report.
    progress.finish([&results](int i) { return results[size_t(i)].records; });

    // The signal is read after the run, so a stop during it reaches the report and the exit code.
    // The report only refers to targets and results, which must stay alive and unchanged while it
    // is used.
    const CollectReport report(targets, results, r.signal(), o.absentOk);
    QStringList made;
    // Both are gathered, the file of records and what the upload kept, so that writeReportFile()
    // knows the run's own files.
    for (const ops::CollectResult& result : results)
        made << result.file << result.upload.kept;
    return finish(
        o, r.output, report.json(), [&] { report.print(r.output); }, report.failures(),
        report.exitCode(), made);
}

Run parse(const Arguments& arguments) {
    // collectTargets() fills in the same options object, so both calls come before the copy below.
    CollectOptions options = collectSources(arguments);
    collectTargets(arguments, options);
    // Captured by copy, since the command runs after parse() has returned and its local options
    // are gone.
    return [options](Runtime& r) { return collect(r, options); };
}
} // namespace

namespace commands {
// A const object at namespace scope is private to its source file by default; extern lets the list
// made by the build refer to it.
extern const Command collect{
    .name = "collect",
    .summary = "upload several readers at once into --out DIR or --into DB; --clear, --set-clock",
    .place = 90,
    .options = {"port", "reader", "all", "by-id", "out", "into", "site", "password-file", "clear",
                "no-verify", "set-clock", "name", "format", "skip-empty", "absent-ok", "report"},
    .ownOptions = {{"absent-ok",
                    "collect: a port where no reader answers (an empty cradle) is reported as "
                    "absent, not as a failure.",
                    nullptr, 210},
                   {"report",
                    "collect: write the JSON report to this file (replaced whole), and the "
                    "readable report to the terminal; not with --json.",
                    "file", 220}},
    .unattended = true,
    .parse = parse,
    .reportKeys = {},
};
} // namespace commands

} // namespace cli
