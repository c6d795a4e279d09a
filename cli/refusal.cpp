/*
 * Says why a run was refused, as a JSON object or as a line on standard error, and returns the
 * exit code of the refusal's ending. sayRefusal() gets the object from refusalJson(), which leaves
 * usage errors to usageJson(), then adds the caller's fields and prints it on one line.
 */
#include "refusal.h"

#include "command_table.h"
#include "failure_notice.h"
#include "report.h"

#include <QJsonDocument>

namespace cli {

QJsonObject refusalJson(const Refusal& r) {
    if (r.ending.usage)
        return usageJson(r.command, r.message);
    // Unlike a usage error, this object has no port, and an unknown command is an empty string
    // instead of null.
    return QJsonObject{{QStringLiteral("command"), r.command.value_or(QString())},
                       {QStringLiteral("status"), endingName(r.ending)},
                       {QStringLiteral("exit"), exitCode(r.ending)},
                       {QStringLiteral("message"), r.message},
                       {QStringLiteral("detail"), QString()}};
}

int sayRefusal(Output& output, const Refusal& r, const QJsonObject& extra) {
    if (!r.json) {
        output.err(QStringLiteral("quar-zt-cli: %1\n").arg(r.message) +
                   (r.helpHint ? QStringLiteral("Try 'quar-zt-cli --help'.\n") : QString()));
        return exitCode(r.ending);
    }
    QJsonObject o = refusalJson(r);
    // insert() replaces a field of the same name, so the caller's value wins.
    for (auto i = extra.begin(); i != extra.end(); ++i)
        o.insert(i.key(), i.value());
    output.out(QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact)) +
               QLatin1Char('\n'));
    // A nightly run's mistake reaches cron's mail and the journal as well,
    // which see standard error only.
    if (const Command* command = r.command ? findCommand(*r.command) : nullptr;
        command && command->unattended)
        FailureNotice(output).say(QStringLiteral("quar-zt-cli: %1").arg(r.message));
    return exitCode(r.ending);
}

} // namespace cli
