/*
 * Keeps a reader's records in a database, storing only those it does not hold yet. Opening a store
 * connects and brings the schema up to date. A collection is then begin, add once, and commit or
 * rollback, all in one transaction, with open_ holding its id and 0 meaning none. add and
 * newRecords both find through resolveRun the run that the held records continue. An error passes
 * through failed(), which notes a lost connection in lost_; the calls that start work of their own
 * go through reconnected() first and so connect again.
 */
#include "record_store.h"

#include "engine.h"
#include "schema.h"

#include <QCryptographicHash>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

namespace store {

namespace {

// Stored beside each record and compared in place of its bytes. Another hash would match no run
// already stored, and all records would go in again as a new run.
QByteArray digestOf(const QByteArray& record) {
    return QCryptographicHash::hash(record, QCryptographicHash::Sha256);
}

// Qt SQL binds a null string or byte array as NULL: the columns are NOT
// NULL, and an empty value is a value.
QString text(const QString& s) {
    return s.isNull() ? QString("") : s;
}
QByteArray bytes(const QByteArray& b) {
    return b.isNull() ? QByteArray("") : b;
}

// UTC in a fixed layout, such as 2024-01-02T03:04:05.678Z, so that texts of this form sort in the
// order of their times.
QString timeText(const QDateTime& t) {
    return t.toUTC().toString(Qt::ISODateWithMs);
}

// A time may come back as text or as a date-time value, depending on the database; both end up as
// UTC.
QDateTime timeOf(const QVariant& v) {
    if (v.typeId() == QMetaType::QString)
        return QDateTime::fromString(v.toString(), Qt::ISODateWithMs).toUTC();
    return v.toDateTime().toUTC();
}

// An unknown drift is stored as a typed NULL, so that it is not taken for a drift of 0.
QVariant drift(const std::optional<qint64>& d) {
    return d ? QVariant(*d) : QVariant(QMetaType::fromType<qint64>());
}

} // namespace

RecordStore::RecordStore(const StoreTarget& target, std::unique_ptr<Engine> engine)
    : target_(target), engine_(std::move(engine)) {}

// A collection still open is undone, so one that was never committed leaves nothing behind.
RecordStore::~RecordStore() {
    rollback();
}

RecordStore::Opened RecordStore::open(const QString& target, const StoreOptions& options) {
    const ParsedTarget parsed = parseStoreTarget(target);
    if (!parsed.target)
        return {nullptr, parsed.error};
    return open(*parsed.target, options);
}

RecordStore::Opened RecordStore::open(const StoreTarget& target, const StoreOptions& options) {
    std::unique_ptr<Engine> engine = target.engine == StoreTarget::Engine::Sqlite
                                         ? sqliteEngine(target, options)
                                         : postgresEngine(target);
    std::unique_ptr<RecordStore> s(new RecordStore(target, std::move(engine)));
    // connect() gives a bare reason, which gets the database's name and the step here. The reason
    // from migrate() has both already and is passed on as it is.
    if (QString why = s->connect(); !why.isEmpty())
        return {nullptr, s->failedWith("open", why)};
    if (QString why = s->migrate(); !why.isEmpty())
        return {nullptr, why};
    return {std::move(s), {}};
}

QString RecordStore::failedWith(const QString& step, const QString& why) const {
    return QString("the database %1: %2 failed: %3").arg(target_.shown, step, why);
}

QString RecordStore::failed(const QString& step, const QSqlError& error) {
    // Once set, this stays until connect() succeeds, whatever later errors look like. It is set
    // before the text is made, so callers can rely on lost_ as soon as failed() returns.
    lost_ = lost_ || engine_->connectionLost(error);
    return failedWith(step, engine_->reason(error));
}

QString RecordStore::connect() {
    connection_.reset();
    connection_ = std::make_unique<SqlConnection>(engine_->driver());
    QSqlDatabase db = connection_->db();
    if (!db.isValid()) {
        // A driver that is not there at all: the engine says where it comes from.
        if (QSqlDatabase none; !QSqlDatabase::isDriverAvailable(engine_->driver()))
            return engine_->open(none);
        return "the Qt SQL driver " + engine_->driver() + " cannot be loaded";
    }
    if (QString why = engine_->open(db); !why.isEmpty())
        return why;
    // Cleared only after the engine has opened the connection. When that fails, lost_ keeps its
    // value, and after a loss the next call tries to connect again.
    lost_ = false;
    return {};
}

// Checks and upgrades the schema in a single transaction, so a step that fails leaves the version
// that was there before. The lock is taken before the version is read: of two programs starting
// together, the second then sees what the first committed and finds nothing left to do.
QString RecordStore::migrate() {
    QSqlDatabase db = connection_->db();
    QSqlQuery q(db);
    if (!q.exec(engine_->beginStatement()))
        return failed("the schema's check", q.lastError());
    // The reason passed in has been built from q's error before the ROLLBACK is sent on a query of
    // its own.
    auto abandon = [&](const QString& why) {
        QSqlQuery(db).exec("ROLLBACK");
        return why;
    };
    const QString lock = engine_->migrationLock();
    if (!lock.isEmpty() && !q.exec(lock))
        return abandon(failed("the schema's check", q.lastError()));

    const bool hasVersions = db.tables().contains("schema_version", Qt::CaseInsensitive);
    // Stays 0 for a database without tables, which then gets all steps from 1 on. Tables without
    // schema_version belong to something else, and the store refuses to add its own to them.
    int version = 0;
    if (hasVersions) {
        if (!q.exec("SELECT MAX(version) FROM schema_version"))
            return abandon(failed("the schema's check", q.lastError()));
        version = q.next() ? q.value(0).toInt() : 0;
    } else if (!db.tables().isEmpty()) {
        return abandon(failedWith("the schema's check",
                                  "it holds tables but no schema_version: not a record store"));
    }
    if (version > currentSchemaVersion)
        return abandon(failedWith("the schema's check",
                                  QString("its schema is version %1, newer than this program's "
                                          "version %2; use a newer program")
                                      .arg(version)
                                      .arg(currentSchemaVersion)));
    // Runs the missing steps in order and records each one: at version 1 with a current version of
    // 3, steps 2 and 3 run and leave a row each. At the current version the loop does nothing.
    for (int step = version + 1; step <= currentSchemaVersion; ++step) {
        const QString name = QString("the schema's migration to version %1").arg(step);
        for (const QString& sql : schemaStep(engine_->kind(), step))
            if (!q.exec(sql))
                return abandon(failed(name, q.lastError()));
        q.prepare("INSERT INTO schema_version (version, applied_utc) VALUES (?, ?)");
        q.addBindValue(step);
        q.addBindValue(timeText(QDateTime::currentDateTimeUtc()));
        if (!q.exec())
            return abandon(failed(name, q.lastError()));
    }
    q.finish();
    if (!q.exec("COMMIT"))
        return abandon(failed("the schema's commit", q.lastError()));
    return {};
}

// A connection lost before is made again; why not, naming it.
QString RecordStore::reconnected() {
    if (!lost_)
        return {};
    // Only connects; the schema was checked when the store was opened and is not checked again.
    const QString why = connect();
    return why.isEmpty() ? QString() : failedWith("the connection", why);
}

// A collection's first columns: site, label, port, identification, start.
void RecordStore::bindStart(QSqlQuery& q, const CollectionStart& start) {
    // Binds the first five question marks, so it has to be the first binding after prepare, and
    // the INSERT has to list these columns first and in this order.
    q.addBindValue(text(start.reader.site));
    q.addBindValue(text(start.reader.label));
    q.addBindValue(text(start.port));
    q.addBindValue(bytes(start.reader.identification));
    q.addBindValue(timeText(start.startedUtc));
}

Began RecordStore::begin(const CollectionStart& start) {
    // One connection carries one transaction, so a second collection would end up inside the first
    // one's.
    if (open_ != 0)
        return {0, failedWith("the collection's start", "another collection is open")};
    if (const QString why = reconnected(); !why.isEmpty())
        return {0, why};
    QSqlDatabase db = connection_->db();
    QSqlQuery q(db);
    if (!q.exec(engine_->beginStatement()))
        return {0, failed("the collection's start", q.lastError())};
    // The outcome is written as 'done' from the start. Others see the row only after the commit,
    // and a collection that fails is rolled back and gets a row of its own from recordFailure.
    q.prepare("INSERT INTO collections (site, reader_label, port, identification, started_utc,"
              " outcome, drift_seconds) VALUES (?, ?, ?, ?, ?, 'done', ?) RETURNING id");
    bindStart(q, start);
    q.addBindValue(drift(start.driftSeconds));
    if (!q.exec() || !q.next()) {
        const QString why = failed("the collection's start", q.lastError());
        q.finish();
        // Sent directly, because open_ is still 0 here and rollback() would do nothing.
        QSqlQuery(db).exec("ROLLBACK");
        return {0, why};
    }
    // From here on the transaction stays open across calls, until commit() or rollback() ends it.
    open_ = q.value(0).toLongLong();
    start_ = start;
    added_ = 0;
    addedOnce_ = false;
    return {open_, {}};
}

RecordStore::Resolved RecordStore::resolveRun(const ReaderKey& reader,
                                              const QList<QByteArray>& digests, bool create) {
    QSqlDatabase db = connection_->db();
    const QString step = "the reader's stored records";
    // Without a first record there is no key to look a run up by. The result is ok with no run,
    // and add() then stores a NULL run_id.
    if (digests.isEmpty())
        return {true, {}, {}};

    // The run these records continue: the same reader, the same first
    // record, and every record both hold alike, position by position.
    auto storedMatches = [&](qint64 run, qint64* stored, QString* why) {
        // Returns false both for records that differ and for a failed read; only a reason in why
        // tells them apart. Stored A B C against held A B C D is alike with 3 stored, and so is
        // stored A B C against held A B, as only positions both have are compared. Stored A B C
        // against held A X C differs at position 2.
        QSqlQuery r(db);
        r.setForwardOnly(true);
        r.prepare("SELECT position, digest FROM records WHERE run_id = ? ORDER BY position");
        r.addBindValue(run);
        if (!r.exec()) {
            *why = failed(step, r.lastError());
            return false;
        }
        qint64 count = 0;
        bool alike = true;
        while (r.next()) {
            ++count;
            const qint64 position = r.value(0).toLongLong();
            if (position != count)
                alike = false; // a gap: not one this store leaves
            else if (position <= digests.size() &&
                     r.value(1).toByteArray() != digests[position - 1])
                alike = false;
        }
        *stored = count;
        return alike;
    };
    auto findRuns = [&](QList<qint64>* ids, int* nextGeneration, QString* why) {
        QSqlQuery r(db);
        // Runs with the same key and first record are told apart by their generation. The newest
        // comes first and is tried first. With generations 0 and 1 present the next one is 2, and
        // with none it is 0.
        r.prepare("SELECT id, generation FROM reader_runs WHERE site = ? AND reader_label = ?"
                  " AND identification = ? AND first_digest = ? ORDER BY generation DESC");
        r.addBindValue(text(reader.site));
        r.addBindValue(text(reader.label));
        r.addBindValue(bytes(reader.identification));
        r.addBindValue(digests.first());
        if (!r.exec()) {
            *why = failed(step, r.lastError());
            return false;
        }
        *nextGeneration = 0;
        while (r.next()) {
            ids->append(r.value(0).toLongLong());
            *nextGeneration = std::max(*nextGeneration, r.value(1).toInt() + 1);
        }
        return true;
    };

    QList<qint64> runs;
    int nextGeneration = 0;
    QString why;
    if (!findRuns(&runs, &nextGeneration, &why))
        return {false, {}, why};
    for (qint64 run : runs) {
        qint64 stored = 0;
        const bool alike = storedMatches(run, &stored, &why);
        // Asked before alike, since a failed read would otherwise pass for a run that differs and
        // lead to a new one.
        if (!why.isEmpty())
            return {false, {}, why};
        if (alike)
            return {true, {run, stored}, {}};
    }
    // For newRecords, which only looks: no matching run means that nothing of these records is
    // stored.
    if (!create)
        return {true, {}, {}};

    // A new run. Two collections of one reader at once make the same row:
    // the second waits for the first's commit and takes its run.
    QSqlQuery r(db);
    r.prepare("INSERT INTO reader_runs (site, reader_label, identification, first_digest,"
              " generation, created_utc) VALUES (?, ?, ?, ?, ?, ?)"
              " ON CONFLICT (site, reader_label, identification, first_digest, generation)"
              " DO NOTHING");
    r.addBindValue(text(reader.site));
    r.addBindValue(text(reader.label));
    r.addBindValue(bytes(reader.identification));
    r.addBindValue(digests.first());
    r.addBindValue(nextGeneration);
    r.addBindValue(timeText(QDateTime::currentDateTimeUtc()));
    if (!r.exec())
        return {false, {}, failed(step, r.lastError())};
    // DO NOTHING returns no row on a conflict, so the id is read by the full key, whoever made the
    // run.
    r.prepare("SELECT id FROM reader_runs WHERE site = ? AND reader_label = ?"
              " AND identification = ? AND first_digest = ? AND generation = ?");
    r.addBindValue(text(reader.site));
    r.addBindValue(text(reader.label));
    r.addBindValue(bytes(reader.identification));
    r.addBindValue(digests.first());
    r.addBindValue(nextGeneration);
    if (!r.exec() || !r.next())
        return {false, {}, failed(step, r.lastError())};
    const qint64 run = r.value(0).toLongLong();
    r.finish();
    qint64 stored = 0;
    // The run may be another collection's, with records in it by now, so it is compared again. A
    // run made just now is empty and matches with 0 stored; one that holds other records ends this
    // collection with a reason.
    if (!storedMatches(run, &stored, &why))
        return {false,
                {},
                why.isEmpty() ? failedWith(step, "another collection of this reader stored other "
                                                 "records at the same time; collect it again")
                              : why};
    return {true, {run, stored}, {}};
}

// Stores the tail of held that its run does not have yet, within the transaction begin() opened.
// held has to be the reader's records from the first on, because an index in it becomes a
// position. A failure leaves the transaction open for rollback() to end.
Added RecordStore::add(const QList<QByteArray>& held, const QDateTime& collectedUtc) {
    const QString step = "the records' insert";
    if (open_ == 0)
        return {false, 0, 0, failedWith(step, "no collection is open")};
    if (addedOnce_)
        return {false, 0, 0, failedWith(step, "the collection's records were added already")};
    // Set before the work, so an add that failed halfway cannot be tried again in the same
    // collection.
    addedOnce_ = true;
    QList<QByteArray> digests;
    digests.reserve(held.size());
    for (const QByteArray& r : held)
        digests.append(digestOf(r));
    const Resolved resolved = resolveRun(start_->reader, digests, true);
    if (!resolved.ok)
        return {false, 0, 0, resolved.reason};

    QSqlDatabase db = connection_->db();
    QSqlQuery q(db);
    qint64 added = 0;
    if (resolved.run.id != 0) {
        q.prepare("INSERT INTO records (run_id, position, collection_id, bytes, digest,"
                  " collected_utc, drift_seconds, site) VALUES (?, ?, ?, ?, ?, ?, ?, ?)"
                  " ON CONFLICT (run_id, position) DO NOTHING");
        const QString at = timeText(collectedUtc);
        // Positions count from 1 and indexes from 0. With 3 stored and 5 held, i runs over 3 and 4
        // and fills positions 4 and 5. With as many stored as held, or more, nothing is inserted.
        for (qint64 i = resolved.run.stored; i < held.size(); ++i) {
            q.bindValue(0, resolved.run.id);
            q.bindValue(1, i + 1);
            q.bindValue(2, open_);
            q.bindValue(3, bytes(held[i]));
            q.bindValue(4, digests[i]);
            q.bindValue(5, at);
            q.bindValue(6, drift(start_->driftSeconds));
            q.bindValue(7, text(start_->reader.site));
            if (!q.exec())
                return {false, 0, 0, failed(step, q.lastError())};
            // A row skipped on conflict adds 0, and the -1 Qt gives when the count is unknown is
            // not subtracted.
            added += std::max(0, q.numRowsAffected());
        }
    }
    q.prepare(
        "UPDATE collections SET run_id = ?, records_held = ?, records_added = ? WHERE id = ?");
    // A reader without records has no run: the column becomes NULL, which readBack takes for an
    // empty collection.
    q.addBindValue(resolved.run.id ? QVariant(resolved.run.id)
                                   : QVariant(QMetaType::fromType<qint64>()));
    q.addBindValue(qint64(held.size()));
    q.addBindValue(added);
    q.addBindValue(open_);
    if (!q.exec())
        return {false, 0, 0, failed(step, q.lastError())};
    added_ = added;
    return {true, resolved.run.stored + 1, added, {}};
}

// Has three ends: committed, failed with nothing stored, or unknown. The last happens when the
// connection breaks during COMMIT, as the database may have carried it out without the answer
// arriving. readBack on the returned id can settle it later, because it connects again first.
CommitOutcome RecordStore::commit() {
    using R = CommitOutcome::Result;
    if (open_ == 0)
        return {R::Failed, 0, 0, failedWith("the commit", "no collection is open")};
    // Kept aside because open_ is set back to 0 before the results that name the collection are
    // built.
    const qint64 collection = open_;
    QSqlDatabase db = connection_->db();
    QSqlQuery q(db);
    // Written inside the transaction, so the end time and the records become visible together. The
    // outbox takes only collections that have one.
    q.prepare("UPDATE collections SET ended_utc = ? WHERE id = ?");
    q.addBindValue(timeText(QDateTime::currentDateTimeUtc()));
    q.addBindValue(collection);
    if (!q.exec()) {
        const QString why = failed("the commit", q.lastError());
        rollback();
        return {R::Failed, collection, 0, why + "; nothing of the collection was stored"};
    }
    if (!q.exec("COMMIT")) {
        const QSqlError error = q.lastError();
        const QString why = failed("the commit", error);
        if (engine_->connectionLost(error)) {
            // Reset without a ROLLBACK, as there is no connection left to send one on. begin() can
            // then start a new collection after connecting again.
            open_ = 0;
            return {R::Unknown, collection, 0,
                    why + "; whether the collection was stored is known only when the database "
                          "is reached again"};
        }
        rollback();
        return {R::Failed, collection, 0, why + "; nothing of the collection was stored"};
    }
    open_ = 0;
    return {R::Committed, collection, added_, {}};
}

// May be called at any time: without an open collection it does nothing. On a lost connection it
// only forgets the collection, since the database drops an unfinished transaction along with its
// session.
void RecordStore::rollback() {
    if (open_ == 0)
        return;
    open_ = 0;
    if (connection_ && !lost_)
        QSqlQuery(connection_->db()).exec("ROLLBACK");
}

// Returns what the reader held at that collection, not only what the collection added. With 5 held
// and 2 of them new, all of positions 1 to 5 come back, three of them bearing the collection_id of
// an earlier one.
ReadBack RecordStore::readBack(qint64 collection) {
    const QString step = QString("the read-back of collection %1").arg(collection);
    if (const QString why = reconnected(); !why.isEmpty())
        return {false, {}, why};
    QSqlDatabase db = connection_->db();
    QSqlQuery q(db);
    q.prepare("SELECT run_id, records_held FROM collections WHERE id = ? AND outcome = 'done'");
    q.addBindValue(collection);
    if (!q.exec())
        return {false, {}, failed(step, q.lastError())};
    if (!q.next())
        return {false,
                {},
                failedWith(step, "the database holds no such collection (its "
                                 "transaction did not commit)")};
    const QVariant run = q.value(0);
    const qint64 held = q.value(1).toLongLong();
    // The collection is there but its reader held no records: this is a success with an empty
    // list.
    if (run.isNull())
        return {true, {}, {}};
    q.finish();
    q.setForwardOnly(true);
    q.prepare("SELECT position, bytes, collection_id, collected_utc FROM records"
              " WHERE run_id = ? AND position <= ? ORDER BY position");
    q.addBindValue(run.toLongLong());
    q.addBindValue(held);
    if (!q.exec())
        return {false, {}, failed(step, q.lastError())};
    ReadBack back{true, {}, {}};
    while (q.next())
        back.records.append({q.value(0).toLongLong(), q.value(1).toByteArray(),
                             q.value(2).toLongLong(), timeOf(q.value(3))});
    return back;
}

// Tells which of the held records add() would store, without writing anything or opening a
// collection. The answer holds for the moment of asking, as another collection may store some of
// them before add() runs.
NewRecords RecordStore::newRecords(const ReaderKey& reader, const QList<QByteArray>& held) {
    if (const QString why = reconnected(); !why.isEmpty())
        return {false, 1, {}, why};
    QList<QByteArray> digests;
    digests.reserve(held.size());
    for (const QByteArray& r : held)
        digests.append(digestOf(r));
    const Resolved resolved = resolveRun(reader, digests, false);
    if (!resolved.ok)
        return {false, 1, {}, resolved.reason};
    // Limited to what is held, as a run can be longer than the reader's present records. With 3
    // stored and 5 held, the records from position 4 on come back; with 7 stored and 5 held, an
    // empty list with 6 as its first position.
    const qint64 from = std::min<qint64>(resolved.run.stored, held.size());
    return {true, from + 1, held.mid(from), {}};
}

Done RecordStore::recordFailure(const CollectionStart& start, const QString& step,
                                const QString& reason) {
    // Comes first, so that the open collection is undone and the failure's row is not written into
    // its transaction. The INSERT below then stands alone and is committed by itself.
    rollback();
    if (const QString why = reconnected(); !why.isEmpty())
        return {false, why};
    QSqlDatabase db = connection_->db();
    QSqlQuery q(db);
    // Has an end time, so the outbox hands failures on as well, but no run_id, as no records
    // belong to it.
    q.prepare("INSERT INTO collections (site, reader_label, port, identification, started_utc,"
              " ended_utc, outcome, failed_step, failed_reason, drift_seconds)"
              " VALUES (?, ?, ?, ?, ?, ?, 'failed', ?, ?, ?)");
    bindStart(q, start);
    q.addBindValue(timeText(QDateTime::currentDateTimeUtc()));
    q.addBindValue(text(step));
    q.addBindValue(text(reason));
    q.addBindValue(drift(start.driftSeconds));
    if (!q.exec())
        return {false, failed("the failure's record", q.lastError())};
    return {true, {}};
}

Done RecordStore::markFlag(qint64 collection, const char* column) {
    const QString step = QString("marking collection %1 %2").arg(collection).arg(column);
    if (const QString why = reconnected(); !why.isEmpty())
        return {false, why};
    QSqlQuery q(connection_->db());
    // A column's name cannot be bound as a value and is put into the text, so column has to be a
    // literal from this code; the two callers below pass "cleared" and "verified". The flag is
    // only ever set to TRUE, and a change makes the outbox list the collection again.
    q.prepare(
        QString("UPDATE collections SET %1 = TRUE WHERE id = ? AND outcome = 'done'").arg(column));
    q.addBindValue(collection);
    if (!q.exec())
        return {false, failed(step, q.lastError())};
    // No row changed means that the id is unknown or belongs to a failed collection, which cannot
    // be marked. A flag that was set already still counts as one row, so marking twice succeeds.
    if (q.numRowsAffected() != 1)
        return {false, failedWith(step, "the database holds no such collection")};
    return {true, {}};
}

Done RecordStore::markCleared(qint64 collection) {
    return markFlag(collection, "cleared");
}

Done RecordStore::markVerified(qint64 collection) {
    return markFlag(collection, "verified");
}

} // namespace store
