/*
 * Reads records and collections through one filter and returns them as plain lists. Both readers
 * build their WHERE clause with whereOf and bind its values in the same order. exportRecords keeps
 * one transaction open from the read, through the caller's writer, to the handed_out rows, and its
 * local abandon() ends that transaction on a failure. listCollections is a single SELECT and opens
 * none.
 */
#include "record_export.h"

#include "store_access.h"

#include <QSqlError>
#include <QSqlQuery>

namespace store {

namespace {

// The WHERE clause of a filter over collections c, its times on `timeColumn`,
// with its values in order.
struct Where {
    QString sql;
    QVariantList values;
};

// Builds text and values in step, one value for each question mark from left to right. Labels A
// and B with a start time give "c.reader_label IN (?, ?) AND r.collected_utc >= ?" with the values
// A, B and the time. Column names go into the text itself, so timeColumn has to be a name fixed in
// the code.
Where whereOf(const RecordFilter& f, const QString& timeColumn) {
    Where w;
    QStringList terms;
    const auto among = [&](const QString& column, const QStringList& values) {
        if (values.isEmpty())
            return;
        QStringList marks;
        for (const QString& v : values) {
            marks << "?";
            // A null QString would be bound as NULL, which IN never matches; as an empty string it
            // finds the rows whose column is empty.
            w.values << (v.isNull() ? QString("") : v);
        }
        terms << column + " IN (" + marks.join(", ") + ")";
    };
    among("c.reader_label", f.labels);
    among("c.port", f.ports);
    among("c.site", f.sites);
    if (f.since) {
        terms << timeColumn + " >= ?";
        w.values << storeTime(*f.since);
    }
    if (f.until) {
        terms << timeColumn + " < ?";
        w.values << storeTime(*f.until);
    }
    // A condition that always holds keeps the statement valid without a filter and lets
    // exportRecords append its AND.
    w.sql = terms.isEmpty() ? QString("1 = 1") : terms.join(" AND ");
    return w;
}

// No drift known is something other than a drift of 0, which toLongLong() would make of it.
std::optional<qint64> driftOf(const QVariant& v) {
    if (v.isNull())
        return std::nullopt;
    return v.toLongLong();
}

void bindAll(QSqlQuery& q, const QVariantList& values) {
    for (const QVariant& v : values)
        q.addBindValue(v);
}

} // namespace

Exported exportRecords(RecordStore& s, const RecordFilter& filter, const QString& mark,
                       const RecordWriter& write) {
    using F = Exported::Failure;
    const QString step = mark.isNull() ? QString("the records' export")
                                       : QString("the records' export under the mark %1").arg(mark);
    if (QString why = StoreAccess::ready(s); !why.isEmpty())
        return {F::Database, 0, why};
    QSqlDatabase db = StoreAccess::db(s);
    const Engine& engine = StoreAccess::engine(s);
    const bool marked = !mark.isNull();
    QSqlQuery q(db);
    // The reason is built by the caller before this runs, so StoreAccess::failed has already noted
    // a lost connection when lost() is asked. The count is 0 even if the writer took the records,
    // because none of them counts as handed out.
    auto abandon = [&](const QString& why, F failure = F::Database) {
        q.finish();
        if (!StoreAccess::lost(s))
            QSqlQuery(db).exec("ROLLBACK");
        return Exported{failure, 0, why};
    };
    // One snapshot for the whole read; with a mark a writing one, and on
    // PostgreSQL the mark's row locked: a second export under the same name
    // waits here until this one has committed what it handed out.
    if (!q.exec(marked ? engine.beginStatement() : QString("BEGIN")))
        return {F::Database, 0, StoreAccess::failed(s, step, q.lastError())};
    if (marked) {
        // Makes sure the mark has a row, since FOR UPDATE below can lock only a row that exists. A
        // known mark keeps its first creation time.
        q.prepare("INSERT INTO marks (name, created_utc) VALUES (?, ?)"
                  " ON CONFLICT (name) DO NOTHING");
        q.addBindValue(mark);
        q.addBindValue(storeTime(QDateTime::currentDateTimeUtc()));
        if (!q.exec())
            return abandon(StoreAccess::failed(s, step, q.lastError()));
        if (engine.kind() == StoreTarget::Engine::Postgres) {
            q.prepare("SELECT name FROM marks WHERE name = ? FOR UPDATE");
            q.addBindValue(mark);
            if (!q.exec() || !q.next())
                return abandon(StoreAccess::failed(s, step, q.lastError()));
        }
    }
    const Where where = whereOf(filter, "r.collected_utc");
    q.setForwardOnly(true);
    q.prepare("SELECT c.site, c.reader_label, c.port, c.identification, r.run_id, r.position,"
              " r.collection_id, r.collected_utc, r.drift_seconds, r.bytes"
              " FROM records r JOIN collections c ON c.id = r.collection_id WHERE " +
              where.sql +
              (marked ? QString(" AND NOT EXISTS (SELECT 1 FROM handed_out h WHERE h.mark = ?"
                                " AND h.run_id = r.run_id AND h.position = r.position)")
                      : QString()) +
              " ORDER BY r.collection_id, r.run_id, r.position");
    // Binding goes by position: the filter's values come first, then the mark for the NOT EXISTS
    // that follows them in the text.
    bindAll(q, where.values);
    if (marked)
        q.addBindValue(mark);
    if (!q.exec())
        return abandon(StoreAccess::failed(s, step, q.lastError()));
    // Held in memory as a whole: the writer takes one list, and the same list says below what to
    // mark. Rows that arrive in the database meanwhile are thus neither written nor marked.
    QList<ExportedRecord> records;
    while (q.next())
        records.append({q.value(0).toString(), q.value(1).toString(), q.value(2).toString(),
                        q.value(3).toByteArray(), q.value(4).toLongLong(), q.value(5).toLongLong(),
                        q.value(6).toLongLong(), storedTime(q.value(7)), driftOf(q.value(8)),
                        q.value(9).toByteArray()});
    // A read that broke off looks like the end of the rows, and the writer must not get a
    // shortened list as if it were complete.
    if (q.lastError().isValid())
        return abandon(StoreAccess::failed(s, step, q.lastError()));
    q.finish();

    // Called with the transaction still open, so a slow writer keeps a second export under the
    // same mark waiting. If it fails, nothing is marked. If a step after it fails, the output has
    // the records and the next export gives them out again: repeated rather than missed.
    if (const QString why = write(records); !why.isEmpty())
        return abandon(why, F::Output);

    if (marked) {
        q.setForwardOnly(false);
        // One row for each record handed out, by the same run and position that the NOT EXISTS
        // above looks for. All rows of an export carry the same time.
        q.prepare("INSERT INTO handed_out (mark, run_id, position, handed_utc) VALUES (?, ?, ?, ?)"
                  " ON CONFLICT (mark, run_id, position) DO NOTHING");
        const QString now = storeTime(QDateTime::currentDateTimeUtc());
        for (const ExportedRecord& r : records) {
            q.bindValue(0, mark);
            q.bindValue(1, r.run);
            q.bindValue(2, r.position);
            q.bindValue(3, now);
            if (!q.exec())
                return abandon(StoreAccess::failed(s, step, q.lastError()));
        }
    }
    // Only now do the records count as handed out. Without a mark this just ends the reading
    // transaction.
    if (!q.exec("COMMIT"))
        return abandon(StoreAccess::failed(s, marked ? step + "'s commit" : step, q.lastError()) +
                       (marked ? QString("; the records count as not handed out") : QString()));
    return {F::None, qint64(records.size()), {}};
}

// Returns all rows or none: an error halfway gives an empty list with the reason, not the rows
// read so far.
Collections listCollections(RecordStore& s, const RecordFilter& filter) {
    const QString step = "the collections' list";
    if (QString why = StoreAccess::ready(s); !why.isEmpty())
        return {false, {}, why};
    QSqlQuery q(StoreAccess::db(s));
    q.setForwardOnly(true);
    const Where where = whereOf(filter, "c.started_utc");
    q.prepare("SELECT c.id, c.started_utc, c.ended_utc, c.site, c.reader_label, c.port,"
              " c.identification, c.records_held, c.records_added, c.outcome, c.failed_step,"
              " c.failed_reason, c.cleared, c.verified, c.drift_seconds"
              " FROM collections c WHERE " +
              where.sql + " ORDER BY c.started_utc, c.id");
    bindAll(q, where.values);
    if (!q.exec())
        return {false, {}, StoreAccess::failed(s, step, q.lastError())};
    Collections out{true, {}, {}};
    while (q.next()) {
        CollectionRow c;
        c.id = q.value(0).toLongLong();
        c.startedUtc = storedTime(q.value(1));
        // A collection without an end keeps its default, invalid QDateTime, by which a caller can
        // tell.
        if (!q.value(2).isNull())
            c.endedUtc = storedTime(q.value(2));
        c.site = q.value(3).toString();
        c.label = q.value(4).toString();
        c.port = q.value(5).toString();
        c.identification = q.value(6).toByteArray();
        c.records = q.value(7).toLongLong();
        c.newRecords = q.value(8).toLongLong();
        c.outcome = q.value(9).toString();
        c.failedStep = q.value(10).toString();
        c.failedReason = q.value(11).toString();
        c.cleared = q.value(12).toBool();
        c.verified = q.value(13).toBool();
        c.driftSeconds = driftOf(q.value(14));
        out.rows.append(c);
    }
    if (q.lastError().isValid())
        return {false, {}, StoreAccess::failed(s, step, q.lastError())};
    return out;
}

} // namespace store
