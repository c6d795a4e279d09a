#pragma once

// The record store: every record a reader gave, in a database, exactly once.
// One interface over two engines (an SQLite file, a PostgreSQL server),
// both through Qt SQL. A reader's collection is one transaction: begin, add
// what the reader holds, commit; readBack then gives what the database
// committed, for the verification to compare the reader with.
//
// A store is one connection: use it on the thread that opened it. After a
// lost connection the next begin() connects again.

#include "store_target.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <memory>
#include <optional>

class QSqlError;
class QSqlQuery;

namespace store {

class Engine;
class SqlConnection;

struct StoreOptions {
    // How long a write waits for a database another program holds locked
    // (SQLite) before it fails.
    int lockWaitMs = 5000;
};

// Which reader, for telling its records apart from any other's: the site,
// the reader's label (or its cradle's), and the identification it gave.
// With the digest of its first record this names a run of records
// (docs/RECORD_STORE.md says what this cannot tell apart).
struct ReaderKey {
    QString site;
    QString label;
    QByteArray identification;
};

struct CollectionStart {
    ReaderKey reader;
    QString port;
    QDateTime startedUtc;
    std::optional<qint64> driftSeconds; // reader's clock less the PC's
};

struct StoredRecord {
    qint64 position = 0;   // in the reader, from 1
    QByteArray bytes;      // exactly as received
    qint64 collection = 0; // the collection that stored it
    QDateTime collectedUtc;
};

// A step that succeeded, or the reason it did not (naming the database).
struct Done {
    bool ok = false;
    QString reason;
    explicit operator bool() const { return ok; }
};

struct Began {
    qint64 collection = 0; // 0: not begun, see reason
    QString reason;
};

struct Added {
    bool ok = false;
    qint64 firstNew = 0; // position of the first record not stored before
    qint64 added = 0;    // records this collection stored
    QString reason;
};

struct CommitOutcome {
    enum class Result {
        Committed,
        Failed,  // not committed: nothing of the collection is stored
        Unknown, // the answer was lost: stored or not, only a look later tells
    };
    Result result = Result::Failed;
    qint64 collection = 0;
    qint64 added = 0;
    QString reason;
};

struct ReadBack {
    bool ok = false;
    QList<StoredRecord> records; // positions 1 to what the reader held
    QString reason;
};

struct NewRecords {
    bool ok = false;
    qint64 firstPosition = 1;  // of records[0] in the reader
    QList<QByteArray> records; // the tail not yet stored
    QString reason;
};

class RecordStore {
public:
    struct Opened {
        std::unique_ptr<RecordStore> store;
        QString reason;
    };
    // Connects, and brings an empty or older database to the current
    // schema; a newer schema is refused.
    static Opened open(const QString& target, const StoreOptions& options = {});
    static Opened open(const StoreTarget& target, const StoreOptions& options = {});
    ~RecordStore();
    RecordStore(const RecordStore&) = delete;
    RecordStore& operator=(const RecordStore&) = delete;

    const QString& shown() const { return target_.shown; }

    // One reader's collection. add() takes everything the reader holds, in
    // its order, and stores what is new; call it once per collection.
    Began begin(const CollectionStart& start);
    Added add(const QList<QByteArray>& held, const QDateTime& collectedUtc);
    CommitOutcome commit();
    void rollback();

    // What the database holds for a committed collection: the reader's
    // records as far as it held them then, whichever collection stored each.
    ReadBack readBack(qint64 collection);

    // The tail of what a reader holds that is not stored yet (all of it for
    // a reader cleared since, or never seen). Reads only.
    NewRecords newRecords(const ReaderKey& reader, const QList<QByteArray>& held);

    // A collection that failed before its records were committed, kept for
    // "which night failed". Rolls back an open collection first.
    Done recordFailure(const CollectionStart& start, const QString& step, const QString& reason);
    Done markCleared(qint64 collection);
    Done markVerified(qint64 collection);

private:
    // The store's other readers and writers (store/store_access.h).
    friend struct StoreAccess;

    struct Run {
        qint64 id = 0;     // 0: no run holds these records yet
        qint64 stored = 0; // records the run holds, positions 1..stored
    };
    struct Resolved {
        bool ok = false;
        Run run;
        QString reason;
    };

    RecordStore(const StoreTarget& target, std::unique_ptr<Engine> engine);
    QString connect();
    QString reconnected();
    static void bindStart(QSqlQuery& q, const CollectionStart& start);
    QString migrate();
    Resolved resolveRun(const ReaderKey& reader, const QList<QByteArray>& digests, bool create);
    Done markFlag(qint64 collection, const char* column);
    QString failed(const QString& step, const QSqlError& error);
    QString failedWith(const QString& step, const QString& why) const;

    StoreTarget target_;
    std::unique_ptr<Engine> engine_;
    std::unique_ptr<SqlConnection> connection_;
    bool lost_ = false;
    qint64 open_ = 0; // the collection whose transaction is open
    std::optional<CollectionStart> start_;
    qint64 added_ = 0;
    bool addedOnce_ = false;
};

} // namespace store
