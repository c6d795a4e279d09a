#include "reader_command.h"

#include "operations.h"
#include "outcome_words.h"
#include "progress_bar.h"
#include "tracing.h"

#include <QDateTime>
#include <QJsonDocument>

namespace cli {

Ending ended(const ops::Outcome& result) {
    return {result.status, false, 0,
            result.status == ops::Status::CommError && result.step == ops::Step::Relock};
}

Ending failed(const ReaderContext& c, const ops::Outcome& result, ops::Status status,
              const char* text) {
    c.events.message(QString::fromLatin1(text), words::deviceLine(result.device, result.opened));
    return {status};
}

Ending refuse(const ReaderContext& c, const QString& text) {
    c.report.setMessage(text, {});
    if (!c.shared.json)
        c.output.err(QStringLiteral("quar-zt-cli: %1\n").arg(text));
    return {ops::Status::Declined, true};
}

Ending needsYes(const ReaderContext& c) {
    return refuse(c, QStringLiteral("%1 erases all data in the reader; without a terminal to "
                                    "ask on, pass --yes to go ahead")
                         .arg(c.shared.command));
}

int runReported(Runtime& r, const std::function<Ending(Report&)>& body, bool stdoutTaken) {
    QStringList keys;
    for (const char* key : r.command.reportKeys)
        keys << QString::fromLatin1(key);
    Report report(r.shared.command, r.port, keys);
    Ending ending = body(report);
    if (const int signal = r.signal();
        signal != 0 && ending.status != ops::Status::Done && !ending.outlivesStop)
        ending = {ops::Status::Cancelled, false, signal};
    const auto results = [&r, stdoutTaken](const QString& text) {
        stdoutTaken ? r.output.err(text) : r.output.out(text);
    };
    if (r.shared.json)
        results(
            QString::fromUtf8(QJsonDocument(report.json(ending)).toJson(QJsonDocument::Compact)) +
            QLatin1Char('\n'));
    else if (ending.status == ops::Status::Done && !ending.usage)
        results(report.humanLines());
    return exitCode(ending);
}

int runOnReader(Runtime& r, const ReaderHandler& handler, ReaderMode mode) {
    return runReported(
        r,
        [&](Report& report) {
            const auto signalled = [&r] { return r.signal() != 0; };
            Terminal terminal(signalled);
            // Not over records shown on the same terminal.
            ProgressBar progress(mode.progress && !r.shared.json && isTerminal(kStandardError) &&
                                 !(mode.stdoutTaken && isTerminal(kStandardOutput)));
            CliEvents events(report, r.output, terminal, progress, signalled,
                             {r.shared.json, r.shared.yes, mode.stdoutTaken});
            ops::Operations ops(events, [] { return QDateTime::currentDateTime(); });
            ops.sleepInReplyWaits();
            // The stop ends a reply wait at once and keeps any command from
            // going out after the signal, also one that came before.
            ops.stopWhen(signalled);
            if (r.tracing)
                ops.setTrace(r.tracing->link());
            r.onStop = [&ops] { ops.stop(); };
            const Ending ending =
                handler({r.shared, r.port, ops, events, report, terminal, r.output});
            r.onStop = [] {};
            return ending;
        },
        mode.stdoutTaken);
}

} // namespace cli
