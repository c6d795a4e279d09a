#pragma once

// What the store's other readers and writers (the export, the outbox) use
// of a RecordStore: its connection, engine and failure words. Inside store/
// only.

#include "engine.h"
#include "record_store.h"

#include <QDateTime>
#include <QVariant>

namespace store {

struct StoreAccess {
    // The open connection; connects again first after a lost one (the
    // reason when that failed).
    static QString ready(RecordStore& s) {
        if (!s.lost_)
            return {};
        if (QString why = s.connect(); !why.isEmpty())
            return s.failedWith("the connection", why);
        return {};
    }
    static QSqlDatabase db(RecordStore& s) { return s.connection_->db(); }
    static const Engine& engine(const RecordStore& s) { return *s.engine_; }
    static QString failed(RecordStore& s, const QString& step, const QSqlError& error) {
        return s.failed(step, error);
    }
    static QString failedWith(const RecordStore& s, const QString& step, const QString& why) {
        return s.failedWith(step, why);
    }
    static bool lost(const RecordStore& s) { return s.lost_; }
};

// Times as both engines take them: ISO 8601 text in UTC.
inline QString storeTime(const QDateTime& t) {
    return t.toUTC().toString(Qt::ISODateWithMs);
}

inline QDateTime storedTime(const QVariant& v) {
    if (v.typeId() == QMetaType::QString)
        return QDateTime::fromString(v.toString(), Qt::ISODateWithMs).toUTC();
    return v.toDateTime().toUTC();
}

} // namespace store
