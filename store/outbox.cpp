/*
 * Copies ended collections, with their runs and records, from a local store to a server store and
 * notes in the local pushed table what went over. pushOutbox first reads the whole list of what is
 * due into Pending rows, then takes them by ascending local id. For one collection the order is
 * local read, server BEGIN, run, collection, flags, records, server COMMIT, local mark. The query
 * l belongs to the local store and is reused throughout, while s is made anew for each collection
 * on the server. The first error ends the push, and what was committed and marked before it stays
 * so and is still counted.
 */
#include "outbox.h"

#include "store_access.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

namespace store {

namespace {

// A row of the due list, with the flags as they were when it was read. The same values go to the
// server and into the mark, so a flag set locally in the meantime differs from the mark and brings
// the collection up again at the next push.
struct Pending {
    qint64 id = 0;
    QString origin;
    qint64 originId = 0;
    bool cleared = false;
    bool verified = false;
};

// Keeps NULL apart from 0: toLongLong() on a NULL would give 0, and an unknown drift would arrive
// as a drift of zero seconds. The NULL carries the integer type.
QVariant nullableId(const QVariant& v) {
    return v.isNull() ? QVariant(QMetaType::fromType<qint64>()) : QVariant(v.toLongLong());
}

// The same for text, so that a collection without a failed step arrives with NULL there and not
// with an empty string.
QVariant orNullText(const QVariant& v) {
    return v.isNull() ? QVariant(QMetaType::fromType<QString>()) : QVariant(v.toString());
}

} // namespace

Pushed pushOutbox(RecordStore& local, RecordStore& server, const PushOptions& options) {
    Pushed pushed;
    // This text is the key of the server in the pushed table. A server shown under another text
    // counts as one that has seen nothing, and all ended collections go to it again.
    const QString target = server.shown();
    if (QString why = StoreAccess::ready(local); !why.isEmpty())
        return {false, 0, 0, why};
    QSqlDatabase ldb = StoreAccess::db(local);
    QSqlQuery l(ldb);
    const QString listing = "the outbox's list";
    if (!l.exec("SELECT origin FROM store_origin") || !l.next())
        return {false, 0, 0, StoreAccess::failed(local, listing, l.lastError())};
    const QString origin = l.value(0).toString();

    // What the server has not seen, or saw with other flags. A collection
    // that came into this store by a push keeps its first origin.
    l.prepare("SELECT c.id, c.origin, c.origin_id, c.cleared, c.verified FROM collections c"
              " LEFT JOIN pushed p ON p.collection_id = c.id AND p.server = ?"
              " WHERE c.ended_utc IS NOT NULL AND (p.collection_id IS NULL"
              " OR p.cleared <> c.cleared OR p.verified <> c.verified) ORDER BY c.id");
    l.addBindValue(target);
    if (!l.exec())
        return {false, 0, 0, StoreAccess::failed(local, listing, l.lastError())};
    // The list is read out in full because the loop below prepares other statements on the same
    // query. A NULL origin becomes this store's own origin and a NULL origin_id the local id:
    // local collection 7 without an origin goes out as (this origin, 7), while one that came from
    // X as 3 stays (X, 3).
    QList<Pending> pending;
    while (l.next())
        pending.append({l.value(0).toLongLong(),
                        l.value(1).isNull() ? origin : l.value(1).toString(),
                        l.value(2).isNull() ? l.value(0).toLongLong() : l.value(2).toLongLong(),
                        l.value(3).toBool(), l.value(4).toBool()});
    l.finish();

    for (const Pending& c : pending) {
        const QString step = QString("the push of collection %1 to %2").arg(c.id).arg(target);
        if (QString why = StoreAccess::ready(server); !why.isEmpty())
            return {false, pushed.collections, pushed.records, why};
        QSqlDatabase sdb = StoreAccess::db(server);
        QSqlQuery s(sdb);
        // StoreAccess::failed has to run first, since lost() is asked right after it to decide
        // whether there is still a connection to send the ROLLBACK on. The result carries the
        // counts of the collections finished before this one.
        const auto serverFailed = [&](const QSqlError& error) {
            const QString why = StoreAccess::failed(server, step, error);
            s.finish();
            if (!StoreAccess::lost(server))
                QSqlQuery(sdb).exec("ROLLBACK");
            return Pushed{false, pushed.collections, pushed.records, why};
        };
        // The error is the local store's and is worded as such, but the transaction to undo is the
        // server's: the push opens none on the local side.
        const auto localFailed = [&](const QSqlError& error) {
            const QString why = StoreAccess::failed(local, step, error);
            s.finish();
            if (!StoreAccess::lost(server))
                QSqlQuery(sdb).exec("ROLLBACK");
            return Pushed{false, pushed.collections, pushed.records, why};
        };

        // The collection and its run as the local store holds them.
        l.prepare("SELECT c.site, c.reader_label, c.port, c.identification, c.started_utc,"
                  " c.ended_utc, c.outcome, c.failed_step, c.failed_reason, c.records_held,"
                  " c.records_added, c.drift_seconds, c.run_id, r.site, r.reader_label,"
                  " r.identification, r.first_digest, r.generation, r.created_utc"
                  " FROM collections c LEFT JOIN reader_runs r ON r.id = c.run_id"
                  " WHERE c.id = ?");
        l.addBindValue(c.id);
        if (!l.exec() || !l.next())
            return localFailed(l.lastError());
        const QSqlRecord row = l.record();
        // Copied out so that l can be finished and used again. The indexes below follow the
        // SELECT: 0 to 11 are the collection, 12 its run_id, 13 to 17 the five columns of the
        // run's unique key, 18 the run's creation time.
        QVariantList col;
        for (int i = 0; i < row.count(); ++i)
            col << l.value(i);
        l.finish();

        if (!s.exec(StoreAccess::engine(server).beginStatement()))
            return serverFailed(s.lastError());
        // Stays a typed NULL for a collection without a run, such as a failed one. Its row is then
        // stored with a NULL run_id and the records' part below is skipped.
        QVariant serverRun(QMetaType::fromType<qint64>());
        if (!col[12].isNull()) {
            // The same run key on both sides: the server's run is the one
            // with the local run's site, label, identification, first
            // record and generation.
            s.prepare("INSERT INTO reader_runs (site, reader_label, identification, first_digest,"
                      " generation, created_utc) VALUES (?, ?, ?, ?, ?, ?)"
                      " ON CONFLICT (site, reader_label, identification, first_digest, generation)"
                      " DO NOTHING");
            for (int i = 13; i <= 17; ++i)
                s.addBindValue(col[i]);
            // Times are read into a QDateTime and written out again, so what is bound does not
            // depend on the form in which the local database returned them.
            s.addBindValue(storeTime(storedTime(col[18])));
            if (!s.exec())
                return serverFailed(s.lastError());
            // Asked for separately, because an INSERT that ends in DO NOTHING returns no row. The
            // SELECT finds the run whether it was made just now or was there before; its id is the
            // server's own and may differ from the local one.
            s.prepare("SELECT id FROM reader_runs WHERE site = ? AND reader_label = ?"
                      " AND identification = ? AND first_digest = ? AND generation = ?");
            for (int i = 13; i <= 17; ++i)
                s.addBindValue(col[i]);
            if (!s.exec() || !s.next())
                return serverFailed(s.lastError());
            serverRun = s.value(0).toLongLong();
            s.finish();
        }
        // A collection that the server already has under this origin and origin_id is left as it
        // is. On a second push only its flags, below, can change.
        s.prepare("INSERT INTO collections (site, reader_label, port, identification,"
                  " started_utc, ended_utc, outcome, failed_step, failed_reason, records_held,"
                  " records_added, drift_seconds, run_id, origin, origin_id)"
                  " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"
                  " ON CONFLICT (origin, origin_id) DO NOTHING");
        for (int i = 0; i < 4; ++i)
            s.addBindValue(col[i]);
        s.addBindValue(storeTime(storedTime(col[4])));
        s.addBindValue(storeTime(storedTime(col[5])));
        s.addBindValue(col[6]);
        s.addBindValue(orNullText(col[7]));
        s.addBindValue(orNullText(col[8]));
        s.addBindValue(col[9].toLongLong());
        s.addBindValue(col[10].toLongLong());
        s.addBindValue(nullableId(col[11]));
        s.addBindValue(serverRun);
        s.addBindValue(c.origin);
        s.addBindValue(c.originId);
        if (!s.exec())
            return serverFailed(s.lastError());
        // The flags only ever go from false to true.
        s.prepare("UPDATE collections SET cleared = (cleared OR ?), verified = (verified OR ?)"
                  " WHERE origin = ? AND origin_id = ? RETURNING id");
        s.addBindValue(c.cleared);
        s.addBindValue(c.verified);
        s.addBindValue(c.origin);
        s.addBindValue(c.originId);
        if (!s.exec() || !s.next())
            return serverFailed(s.lastError());
        const qint64 serverCollection = s.value(0).toLongLong();
        s.finish();

        qint64 records = 0;
        if (!serverRun.isNull()) {
            l.setForwardOnly(true);
            l.prepare("SELECT position, bytes, digest, collected_utc, drift_seconds, site"
                      " FROM records WHERE collection_id = ? ORDER BY position");
            l.addBindValue(c.id);
            if (!l.exec())
                return localFailed(l.lastError());
            // Prepared once and bound by index for each row. A position the run already has on the
            // server keeps its first record and the collection that brought it.
            s.prepare("INSERT INTO records (run_id, position, collection_id, bytes, digest,"
                      " collected_utc, drift_seconds, site) VALUES (?, ?, ?, ?, ?, ?, ?, ?)"
                      " ON CONFLICT (run_id, position) DO NOTHING");
            while (l.next()) {
                s.bindValue(0, serverRun);
                s.bindValue(1, l.value(0).toLongLong());
                s.bindValue(2, serverCollection);
                s.bindValue(3, l.value(1).toByteArray());
                s.bindValue(4, l.value(2).toByteArray());
                s.bindValue(5, storeTime(storedTime(l.value(3))));
                s.bindValue(6, nullableId(l.value(4)));
                s.bindValue(7, l.value(5).toString());
                if (!s.exec())
                    return serverFailed(s.lastError());
                // Counts the rows sent, also those the server already had and skipped.
                ++records;
            }
            // next() returns false at the end and on an error alike. Without this check a read
            // that broke off would be committed, and then marked, as the whole collection.
            if (l.lastError().isValid())
                return localFailed(l.lastError());
            l.finish();
            l.setForwardOnly(false);
        }
        // When the connection goes during COMMIT, nobody here knows whether it took effect. The
        // collection is left unmarked, so the next push sends it again and the unique keys absorb
        // what is already there.
        if (!s.exec("COMMIT")) {
            const Pushed failed = serverFailed(s.lastError());
            if (!StoreAccess::lost(server))
                return failed;
            return {false, failed.collections, failed.records,
                    failed.reason + "; it goes again at the next push, and the server keeps "
                                    "what it already holds once"};
        }
        if (options.afterServerCommit && !options.afterServerCommit(c.id))
            return {false, pushed.collections, pushed.records,
                    StoreAccess::failedWith(server, step, "stopped after the server's commit")};

        // A collection pushed before has a row here already, so the conflict renews its flags and
        // time. The flags are those of the list and not read afresh: if verified turned true
        // during the push, the mark still says false and the two differ next time.
        l.prepare("INSERT INTO pushed (server, collection_id, cleared, verified, pushed_utc)"
                  " VALUES (?, ?, ?, ?, ?) ON CONFLICT (server, collection_id) DO UPDATE"
                  " SET cleared = excluded.cleared, verified = excluded.verified,"
                  " pushed_utc = excluded.pushed_utc");
        l.addBindValue(target);
        l.addBindValue(c.id);
        l.addBindValue(c.cleared);
        l.addBindValue(c.verified);
        l.addBindValue(storeTime(QDateTime::currentDateTimeUtc()));
        if (!l.exec())
            return {false, pushed.collections, pushed.records,
                    StoreAccess::failed(local, step + "'s mark", l.lastError()) +
                        "; the server holds it, and the next push adds nothing twice"};
        // Counted only after the mark, so a collection that reached the server but could not be
        // marked is missing from the totals and is counted by the push that repeats it.
        ++pushed.collections;
        pushed.records += records;
    }
    // Reached also when nothing was due: the result is then ok with both counts at 0.
    pushed.ok = true;
    return pushed;
}

} // namespace store
