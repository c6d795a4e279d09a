#pragma once

// Reading records and collections out of a store for an importer, and
// handing records out under a name exactly once: the names handed out are
// committed only after the output took the records, in one transaction that
// a second export under the same name waits for.

#include "record_store.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QStringList>
#include <functional>
#include <optional>

namespace store {

// Empty lists and unset times take everything.
struct RecordFilter {
    QStringList labels;
    QStringList ports;
    QStringList sites;
    std::optional<QDateTime> since; // at or after
    std::optional<QDateTime> until; // before
};

struct ExportedRecord {
    QString site;
    QString label;
    QString port;
    QByteArray identification;
    qint64 run = 0;
    qint64 position = 0;
    qint64 collection = 0;
    QDateTime collectedUtc;
    std::optional<qint64> driftSeconds;
    QByteArray bytes;
};

struct Exported {
    enum class Failure { None, Database, Output };
    Failure failure = Failure::None;
    qint64 records = 0;
    QString reason;
    bool ok() const { return failure == Failure::None; }
};

// Takes the records, in order; returns why they could not all be written
// and flushed (empty when they were).
using RecordWriter = std::function<QString(const QList<ExportedRecord>&)>;

// The records the filter takes, ordered by collection and position. With a
// mark, only those not handed out under it yet, and they count as handed
// out once `write` has succeeded and the mark's commit has; a failure
// anywhere hands them out again next time.
Exported exportRecords(RecordStore& store, const RecordFilter& filter, const QString& mark,
                       const RecordWriter& write);

struct CollectionRow {
    qint64 id = 0;
    QDateTime startedUtc;
    QDateTime endedUtc; // invalid while none
    QString site;
    QString label;
    QString port;
    QByteArray identification;
    qint64 records = 0;    // the reader held
    qint64 newRecords = 0; // this collection stored
    QString outcome;       // "done" or "failed"
    QString failedStep;
    QString failedReason;
    bool cleared = false;
    bool verified = false;
    std::optional<qint64> driftSeconds;
};

struct Collections {
    bool ok = false;
    QList<CollectionRow> rows; // by start, oldest first
    QString reason;
};

// The filter's times are the collections' start.
Collections listCollections(RecordStore& store, const RecordFilter& filter);

} // namespace store
