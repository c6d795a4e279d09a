// records: what a record store holds, for an importer: the records (each
// handed out once under --mark), the collections, or the outbox pushed on
// to a server.

#include "file_ops.h"
#include "outbox.h"
#include "reader_command.h"
#include "record_export.h"
#include "record_store.h"
#include "records_output.h"
#include "report_file.h"

#include <QFileInfo>
#include <QJsonValue>

#include <sys/stat.h>

namespace cli {

namespace {

// Turns the command line into one checked RecordsOptions, then takes one of two paths: push moves
// a store's outbox on to a server, exportRecords writes records or collections to a file or
// standard output. Contradictory options are refused in read, before any store is opened, so the
// two paths do not test for them again. Code after a refuseUsage counts on it not returning. Both
// paths get their stores from openStore and leave through failure when something goes wrong.
struct RecordsOptions {
    store::StoreTarget into;
    // When set, this selects the push path, and the fields below keep their defaults.
    std::optional<store::StoreTarget> push;
    store::RecordFilter filter;
    RecordsFormat format = RecordsFormat::Lines;
    QString to; // empty: standard output
    // Empty means no mark: the export is then not tied to any name.
    QString mark;
    bool collections = false;
};

// An ISO 8601 date or date-time, local time unless it carries Z or an offset.
QDateTime timeArgument(const Arguments& a, const char* name) {
    const QString text = a.value(name).trimmed();
    // The ISO parser can take the date out of a longer text, so the length of 10 is what keeps
    // 2024-05-01T22:00 from losing its time. A bare 2024-05-01 becomes the start of that day in
    // local time, which is not 00:00 where a clock change skips midnight.
    if (const QDate date = QDate::fromString(text, Qt::ISODate);
        date.isValid() && text.size() == 10)
        return date.startOfDay();
    QDateTime t = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!t.isValid())
        t = QDateTime::fromString(text, Qt::ISODate);
    if (!t.isValid())
        refuseUsage(QStringLiteral("--%1 takes an ISO 8601 date or date-time (2024-05-01, "
                                   "2024-05-01T22:00, 2024-05-01T20:00Z), not '%2'")
                        .arg(QString::fromLatin1(name), text));
    return t;
}

// Shared by --into and --push, with the option's name passed in for the messages. Any engine the
// parser knows is accepted here; the caller narrows --push to Postgres.
store::StoreTarget targetArgument(const QString& option, const QString& text) {
    if (text.isEmpty())
        refuseUsage(QStringLiteral("--%1 needs a database").arg(option));
    const store::ParsedTarget parsed = store::parseStoreTarget(text);
    if (!parsed.target)
        refuseUsage(QStringLiteral("--%1: %2").arg(option, parsed.error));
    return *parsed.target;
}

RecordsOptions read(const Arguments& a) {
    RecordsOptions o;
    if (!a.isSet("into"))
        refuseUsage(QStringLiteral("records needs --into DATABASE"));
    o.into = targetArgument(QStringLiteral("into"), a.value("into"));
    // Worked out ahead of the push branch, which returns before the filter is filled in and so has
    // to refuse these options itself.
    const bool filtered = a.isSet("reader") || a.isSet("port") || a.isSet("site") ||
                          a.isSet("since") || a.isSet("until");
    if (a.isSet("push")) {
        o.push = targetArgument(QStringLiteral("push"), a.value("push"));
        if (o.push->engine != store::StoreTarget::Engine::Postgres)
            refuseUsage(QStringLiteral("--push takes a postgresql:// URI"));
        if (o.push->shown == o.into.shown)
            refuseUsage(QStringLiteral("--push names the database of --into"));
        for (const char* other : {"mark", "collections", "to", "format"})
            if (a.isSet(other))
                refuseUsage(QStringLiteral("--push does not go with --%1: it moves every record "
                                           "and collection not yet pushed")
                                .arg(QString::fromLatin1(other)));
        if (filtered)
            refuseUsage(QStringLiteral("--push takes no filter: it moves every record and "
                                       "collection not yet pushed"));
        // Leaving here also skips the --json check at the end: a push writes no records to
        // standard output, so --json needs no --to.
        return o;
    }
    o.filter.labels = a.values("reader");
    if (a.shared().device)
        o.filter.ports = a.values("port");
    o.filter.sites = a.values("site");
    // A list left empty passes and sets no restriction here; what is refused is an empty value
    // within a list, as from --site "".
    for (const QStringList* list : {&o.filter.labels, &o.filter.ports, &o.filter.sites})
        if (list->contains(QString()))
            refuseUsage(QStringLiteral("--reader, --port and --site need a name"));
    if (a.isSet("since"))
        o.filter.since = timeArgument(a, "since");
    if (a.isSet("until"))
        o.filter.until = timeArgument(a, "until");
    // The range takes in --since and leaves out --until, so equal times could match nothing. One
    // whole day is --since 2024-05-01 --until 2024-05-02.
    if (o.filter.since && o.filter.until && *o.filter.until <= *o.filter.since)
        refuseUsage(QStringLiteral("--until must come after --since"));
    if (a.isSet("format")) {
        const QString f = a.value("format");
        if (f == QLatin1String("lines"))
            o.format = RecordsFormat::Lines;
        else if (f == QLatin1String("csv"))
            o.format = RecordsFormat::Csv;
        else if (f == QLatin1String("json"))
            o.format = RecordsFormat::Json;
        else
            refuseUsage(QStringLiteral("records --format takes lines, csv or json"));
    }
    o.collections = a.isSet("collections");
    if (a.isSet("mark")) {
        o.mark = a.value("mark");
        if (o.mark.isEmpty())
            refuseUsage(QStringLiteral("--mark needs a name"));
        // exportRecords returns from its collections branch before it looks at the mark, so the
        // two together would leave the mark without effect.
        if (o.collections)
            refuseUsage(QStringLiteral("--mark hands out records, not --collections"));
    }
    if (a.isSet("to")) {
        o.to = a.value("to");
        if (o.to.isEmpty())
            refuseUsage(QStringLiteral("--to needs a file"));
        // The rename would put the export in place of the database, or of
        // the journal it still needs.
        if (o.into.engine == store::StoreTarget::Engine::Sqlite) {
            // Comparing absolute paths works for files that do not exist yet: with --into /d/r.db,
            // --to /d/r.db-wal is refused even while there is no such journal.
            const QString to = QFileInfo(o.to).absoluteFilePath();
            const QString db = QFileInfo(o.into.file).absoluteFilePath();
            // Canonical paths follow symbolic links, so a link to the database is caught too. They
            // are empty for a missing file, and the isEmpty tests below keep two missing files
            // from counting as the same one.
            const QString toReal = QFileInfo(o.to).canonicalFilePath();
            const QString dbReal = QFileInfo(o.into.file).canonicalFilePath();
            for (const QString& taken : {db, db + "-wal", db + "-shm", db + "-journal"})
                if (to == taken || (!toReal.isEmpty() && !dbReal.isEmpty() &&
                                    toReal == QFileInfo(taken).canonicalFilePath()))
                    refuseUsage(QStringLiteral("--to names the database of --into, or its "
                                               "journal"));
        }
    } else if (a.shared().json) {
        refuseUsage(QStringLiteral("--json goes with --to or --push: standard output carries the "
                                   "records"));
    }
    return o;
}

// Standard output taking the bytes whole, synced where it is a file.
QString writeStandardOutput(Runtime& r, const QByteArray& bytes) {
    const auto problem = [](const QString& why) {
        return QStringLiteral("cannot write to standard output: %1").arg(why);
    };
    // Tested before descriptor 1 is used: once closed, that number can be given to the next file
    // opened, and the records would land there.
    if (r.output.outClosed())
        return problem(Output::closedText());
    const files::Outcome written =
        files::writeAll(1, bytes.constData(), bytes.size(), [&r] { return r.signal() != 0; });
    if (!written.ok())
        return problem(written.error);
    // Only a regular file is synced. A pipe or terminal does not support it, and the error would
    // turn a complete export into a failed one.
    struct stat st {};
    if (fstat(1, &st) == 0 && S_ISREG(st.st_mode))
        if (const files::Outcome synced = files::syncFile(1); !synced.ok())
            return problem(synced.error);
    // An empty text means success; deliver and its callers rely on that.
    return {};
}

// Returns the Ending so that a caller can report and leave in one statement. With --json the
// message goes into the report alone.
Ending failure(Runtime& r, Report& report, ops::Status status, const QString& message) {
    report.setMessage(message, {});
    if (!r.shared.json)
        r.output.err(QStringLiteral("quar-zt-cli: %1\n").arg(message));
    return {status};
}

// The store to read, never made here: a missing file holds nothing to read.
std::unique_ptr<store::RecordStore> openStore(Runtime& r, Report& report,
                                              const store::StoreTarget& target, Ending& ending) {
    if (target.engine == store::StoreTarget::Engine::Sqlite && !QFileInfo::exists(target.file)) {
        ending = failure(r, report, ops::Status::CannotOpen,
                         QStringLiteral("the database %1: open failed: there is no such file "
                                        "(records makes no database)")
                             .arg(target.shown));
        return nullptr;
    }
    // On failure the store is null and the reason is put in ending; that null is what the caller
    // gets. On success ending is left untouched, so callers test the pointer, not the Ending.
    store::RecordStore::Opened opened = store::RecordStore::open(target);
    if (!opened.store)
        ending = failure(r, report, ops::Status::CannotOpen, opened.reason);
    return std::move(opened.store);
}

Ending push(Runtime& r, Report& report, const RecordsOptions& o) {
    Ending ending;
    // The local store comes first, so a missing --into file ends the command before the server is
    // contacted.
    const auto local = openStore(r, report, o.into, ending);
    if (!local)
        return ending;
    const auto server = openStore(r, report, *o.push, ending);
    if (!server)
        return ending;
    const store::Pushed pushed = store::pushOutbox(*local, *server);
    // Both counts are set before the result is tested, so a push that breaks off still reports
    // what it moved. After 3 collections its message ends with "(3 collections pushed before)".
    report.set(QStringLiteral("collections"), pushed.collections);
    report.set(QStringLiteral("records"), pushed.records);
    if (!pushed.ok)
        return failure(
            r, report, ops::Status::CommError,
            pushed.reason +
                QStringLiteral(" (%1 collections pushed before)").arg(pushed.collections));
    report.setMessage(QStringLiteral("%1 collections, %2 records pushed from %3 to %4")
                          .arg(pushed.collections)
                          .arg(pushed.records)
                          .arg(o.into.shown, o.push->shown),
                      {});
    if (!r.shared.json)
        r.output.out(QStringLiteral("%1 collections, %2 records pushed to %3\n")
                         .arg(pushed.collections)
                         .arg(pushed.records)
                         .arg(o.push->shown));
    return {};
}

Ending exportRecords(Runtime& r, Report& report, const RecordsOptions& o) {
    // The target file is checked before the store is opened, so a problem found here ends the
    // command before any record is read or marked.
    if (!o.to.isEmpty())
        if (const QString problem = wholeFileProblem(QStringLiteral("The export"), o.to);
            !problem.isEmpty())
            return failure(r, report, ops::Status::FileError, problem);
    Ending ending;
    const auto db = openStore(r, report, o.into, ending);
    if (!db)
        return ending;
    // Gives the reason a delivery failed, or an empty text once the destination has taken all the
    // bytes. Both the records and the collections go out through it.
    const auto deliver = [&](const QByteArray& bytes) {
        QString why = o.to.isEmpty() ? writeStandardOutput(r, bytes)
                                     : writeWholeFile(QStringLiteral("The export"), o.to, bytes);
        // A stop before the mark's commit hands the records out again.
        if (why.isEmpty() && r.signal() != 0)
            why = QStringLiteral("stopped by a signal");
        return why;
    };
    if (o.collections) {
        const store::Collections listed = store::listCollections(*db, o.filter);
        if (!listed.ok)
            return failure(r, report, ops::Status::CommError, listed.reason);
        // Set before delivery, so a failed write still reports the count; the records count
        // further down is set only after success.
        report.set(QStringLiteral("collections"), qint64(listed.rows.size()));
        if (const QString why = deliver(formatCollections(listed.rows, o.format)); !why.isEmpty())
            return failure(r, report, ops::Status::FileError, why);
        return {};
    }
    // The callback can only return a text, which does not tell a formatter's refusal from a failed
    // write. This copy keeps them apart for the choice of status below.
    QString refusal;
    const store::Exported exported =
        store::exportRecords(*db, o.filter, o.mark.isEmpty() ? QString() : o.mark,
                             [&](const QList<store::ExportedRecord>& records) {
                                 const Formatted f = formatRecords(records, o.format);
                                 // Returning here skips deliver, so records the format refuses are
                                 // not written, not even in part.
                                 if (!f.refusal.isEmpty()) {
                                     refusal = f.refusal;
                                     return refusal;
                                 }
                                 return deliver(f.bytes);
                             });
    if (!exported.ok()) {
        const QString marked =
            o.mark.isEmpty() ? QString()
                             : QStringLiteral("; nothing was handed out under %1").arg(o.mark);
        // Tested first, because a refusal also comes back as a failed export: it has to end as
        // InvalidInput before exported.failure is consulted.
        if (!refusal.isEmpty())
            return failure(r, report, ops::Status::InvalidInput, refusal + marked);
        // A failed output ends as FileError. Other failures end as CommError, as they do for a
        // failed collections listing or push.
        return failure(r, report,
                       exported.failure == store::Exported::Failure::Output
                           ? ops::Status::FileError
                           : ops::Status::CommError,
                       exported.reason + marked);
    }
    report.set(QStringLiteral("records"), exported.records);
    if (!o.to.isEmpty())
        report.set(QStringLiteral("file"), o.to);
    if (!o.mark.isEmpty())
        report.set(QStringLiteral("mark"), o.mark);
    return {};
}

Run parse(const Arguments& arguments) {
    // read runs now, while parsing, so usage errors come before the Run exists. The Run owns its
    // copy of the options, and push and exportRecords only borrow it.
    return [o = read(arguments)](Runtime& r) {
        // The last argument is true only when standard output carries the export, that is with
        // neither --push nor --to.
        return runReported(
            r,
            [&](Report& report) {
                return o.push ? push(r, report, o) : exportRecords(r, report, o);
            },
            !o.push && o.to.isEmpty());
    };
}
} // namespace

namespace commands {
// The report keys cover both paths: a push sets records and collections, an export sets one of
// those two, and file and mark appear only for a successful export of records that used them.
extern const Command records{
    .name = "records",
    .summary = "read a record store (--into): export, --mark, --collections, --push",
    .place = 110,
    .options = {"into", "reader", "port", "site", "since", "until", "format", "to", "mark",
                "collections", "push"},
    .ownOptions =
        {{"since",
          "records: only those collected at or after this time (ISO 8601 date or date-time; "
          "local time unless it ends in Z or an offset such as +02:00).",
          "time", 300},
         {"until", "records: only those collected before this time (as --since).", "time", 310},
         {"to",
          "records: write to this file (replaced whole, the old one kept on a failure) instead "
          "of standard output.",
          "file", 320, completion::Value::File},
         {"mark",
          "records: hand out only the records not handed out under this name yet, and count "
          "them as handed out once the output has taken them all.",
          "name", 330},
         {"collections",
          "records: list the collections (time, reader, records, new records, outcome) "
          "instead of the records.",
          nullptr, 340},
         {"push",
          "records: move every collection and record of --into not pushed yet to this "
          "database (a postgresql:// URI), each once; marked pushed after the server's commit.",
          "database", 350}},
    .parse = parse,
    .reportKeys = {"records", "collections", "file", "mark"},
};
} // namespace commands

} // namespace cli
