#pragma once

// What differs between the two engines behind a RecordStore: how a
// connection is made and set up, how a writing transaction begins, and what
// the engine's errors mean. Everything else is the same SQL on both.

#include "store_target.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QString>
#include <memory>

namespace store {

struct StoreOptions;

// One named Qt SQL connection, removed with its owner. Used on the thread
// that made it only (Qt SQL's rule).
class SqlConnection {
public:
    explicit SqlConnection(const QString& driver);
    ~SqlConnection();
    SqlConnection(const SqlConnection&) = delete;
    SqlConnection& operator=(const SqlConnection&) = delete;

    QSqlDatabase db() const { return QSqlDatabase::database(name_, false); }
    bool valid() const { return db().isValid(); }

private:
    QString name_;
};

class Engine {
public:
    virtual ~Engine() = default;
    virtual StoreTarget::Engine kind() const = 0;
    virtual QString driver() const = 0;
    // Opens the connection and sets it up; the reason when it could not.
    virtual QString open(QSqlDatabase& db) const = 0;
    // Begins a transaction that will write, so that a writer waits at the
    // start rather than failing halfway.
    virtual QString beginStatement() const = 0;
    // Run first in the schema's transaction: one process migrates at a time.
    virtual QString migrationLock() const = 0;
    // The engine's error in words (the failing step is the caller's).
    virtual QString reason(const QSqlError& error) const = 0;
    // The connection is gone (or its answer lost): what was sent may or may
    // not have been done.
    virtual bool connectionLost(const QSqlError& error) const = 0;
};

std::unique_ptr<Engine> sqliteEngine(const StoreTarget& target, const StoreOptions& options);
std::unique_ptr<Engine> postgresEngine(const StoreTarget& target);

} // namespace store
