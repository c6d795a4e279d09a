#pragma once

// Where a collection keeps its records besides the file: a database, behind
// this narrow door so that the collection decides the order of the steps
// (upload, commit, check against what was committed, clear) and knows
// nothing of the engine. One keeper is one connection, used on the thread
// that opened it: the collection opens its own.

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

namespace ops {

// The reader's facts a collection is stored under (the keeper adds its
// site and the reader's label).
struct KeeperStart {
    QString port;
    QByteArray identification;
    QDateTime startedUtc;
    std::optional<qint64> driftSeconds; // the reader's clock less the PC's
};

struct KeeperAdded {
    bool ok = false;
    qint64 newRecords = 0; // of those held, the ones not stored before
    QString reason;
};

struct KeeperCommit {
    enum class Result {
        Committed,
        Failed,  // nothing of the collection is stored
        Unknown, // the answer was lost: stored or not, a later look tells
    };
    Result result = Result::Failed;
    qint64 added = 0; // records the commit stored
    QString reason;
};

struct KeeperReadBack {
    bool ok = false;
    QList<QByteArray> records; // positions 1 to what the reader held
    QString reason;
};

class RecordKeeper {
public:
    virtual ~RecordKeeper() = default;
    // The database as it may be shown (never holds a secret).
    virtual QString shown() const = 0;
    // One collection: begin, add everything the reader holds (once), commit.
    // begin's reason when it could not, else empty.
    virtual QString begin(const KeeperStart& start) = 0;
    virtual KeeperAdded add(const QList<QByteArray>& held, const QDateTime& collectedUtc) = 0;
    virtual KeeperCommit commit() = 0;
    virtual void rollback() = 0;
    // What the database holds for the last committed collection.
    virtual KeeperReadBack readBack() = 0;
    // The outcome, on the last committed collection; a failure before a
    // commit (the collection rolled back) under the step that failed.
    virtual QString markCleared() = 0;
    virtual QString markVerified() = 0;
    virtual QString recordFailure(const KeeperStart& start, const QString& step,
                                  const QString& reason) = 0;
};

struct KeeperOpened {
    std::unique_ptr<RecordKeeper> keeper;
    QString reason; // why not, naming the database
};

// Called on the collection's own thread, before the reader is contacted.
using KeeperOpener = std::function<KeeperOpened()>;

} // namespace ops
