/*
 * Reads the options of a collecting command into CollectOptions and refuses the combinations that
 * cannot work. collectSources comes first and makes the object; collectTargets fills in the rest
 * and checks each rule once the fields it needs are set. The check of --report depends on that
 * order, since it looks at the json flag that collectSources has stored.
 */
#include "collect_options.h"

#include "file_name.h"
#include "option_rules.h"
#include "printable.h"

#include <QSysInfo>

namespace cli {

namespace {
void checkReport(const CollectOptions& o) {
    if (o.reportFile.isEmpty())
        return;
    // The report is a file to keep: standard output has the readable
    // report, or the JSON with --json.
    if (o.reportFile == QLatin1String("-"))
        refuseUsage(QStringLiteral("--report takes a file, not - (--json prints the report on "
                                   "standard output)"));
    if (o.json)
        refuseUsage(QStringLiteral("give --report FILE or --json, not both: --report writes the "
                                   "JSON to FILE and the readable report to standard output"));
}

// No --name at all passes. An empty one is refused, and so is one like a/b, because of its slash.
void checkName(const std::optional<QString>& name) {
    // The files go into --out; a name is a name. Readers that would share
    // one get the next free name each.
    if (name && (name->isEmpty() || name->contains(QLatin1Char('/'))))
        refuseUsage(QStringLiteral("--name takes a file name (%1), no folder")
                        .arg(files::knownPlaceholders()));
    // Anything else in braces would be kept as it is, in every night's file
    // name.
    if (const QString unknown = files::unknownPlaceholder(name.value_or(QString()));
        !unknown.isEmpty())
        refuseUsage(QStringLiteral("--name: unknown placeholder %1; there are %2")
                        .arg(printable(unknown.toUtf8()), files::knownPlaceholders()));
}
} // namespace

CollectOptions collectSources(const Arguments& a) {
    CollectOptions o;
    o.json = a.shared().json;
    o.passwordFile = passwordSource(a).file;
    o.format = recordFormat(a);
    o.byIdRoot = byIdRoot(a);
    return o;
}

void collectTargets(const Arguments& a, CollectOptions& o) {
    // Two commands share these rules, so the messages name the one that was typed.
    const QString& command = a.shared().command;
    o.devices = a.values("port");
    o.readers = a.values("reader");
    o.all = a.isSet("all");
    o.outDir = a.value("out");
    o.clear = a.isSet("clear");
    o.verify = !a.isSet("no-verify");
    o.setClock = a.isSet("set-clock");
    o.skipEmpty = a.isSet("skip-empty");
    // Left unset without the option, so that checkName can tell an empty --name from none.
    if (a.isSet("name"))
        o.nameTemplate = a.value("name");
    o.absentOk = a.isSet("absent-ok");
    o.reportFile = a.value("report");
    // The value alone is empty both for a missing option and for an empty one; isSet tells them
    // apart.
    if (a.isSet("report") && o.reportFile.isEmpty())
        refuseUsage(QStringLiteral("--report needs a file"));
    checkReport(o);
    o.into = a.value("into");
    if (a.isSet("into") && o.into.isEmpty())
        refuseUsage(QStringLiteral("--into needs a database"));
    if (a.isSet("site") && o.into.isEmpty())
        refuseUsage(QStringLiteral("--site goes with --into"));
    o.site = a.isSet("site") ? a.value("site") : QSysInfo::machineHostName();
    if (o.site.isEmpty())
        refuseUsage(a.isSet("site") ? QStringLiteral("--site needs a name")
                                    : QStringLiteral("--into: the host has no name; give --site"));
    if (o.outDir.isEmpty() && o.into.isEmpty())
        refuseUsage(QStringLiteral("%1 needs --out FOLDER or --into DATABASE").arg(command));
    // verify is true unless --no-verify was given, so a false one means the option itself. The
    // comparison belongs to clearing, and without --clear there is none to leave out.
    if (!o.verify && !o.clear)
        refuseUsage(QStringLiteral("--no-verify goes with --clear"));
    if (o.devices.isEmpty() && o.readers.isEmpty() && !o.all)
        refuseUsage(QStringLiteral("%1 needs --port, --reader or --all").arg(command));
    // A null QString equals an empty one, so this finds an empty --port even among others that
    // name a device.
    if (o.devices.contains(QString()))
        refuseUsage(QStringLiteral("--port needs a device"));
    checkName(o.nameTemplate);
}

} // namespace cli
