/*
 * Supplies what is particular to PostgreSQL behind the Engine interface: opening the connection,
 * the statement that begins a transaction, the lock around a migration and the reading of errors.
 * It keeps only the target's settings; connection and transaction belong to the caller.
 * RecordStore asks connectionLost to decide whether to connect again, and reason for the words to
 * show.
 */
#include "engine.h"

#include <QSqlQuery>

namespace store {

namespace {

class PostgresEngine final : public Engine {
public:
    explicit PostgresEngine(const StoreTarget& target) : target_(target) {}

    StoreTarget::Engine kind() const override { return StoreTarget::Engine::Postgres; }
    QString driver() const override { return "QPSQL"; }

    QString open(QSqlDatabase& db) const override {
        // Has to come before db is touched: when the driver is missing, RecordStore::connect
        // passes a QSqlDatabase that is not valid, just to get this text.
        if (!QSqlDatabase::isDriverAvailable(driver()))
#ifdef Q_OS_WIN
            return "the Windows edition has no PostgreSQL driver: collect into an SQLite file "
                   "here and hand its records to the server from a Linux host";
#else
            return "the PostgreSQL driver of Qt SQL is not installed (libqt6sql6-psql)";
#endif
        // Settings left empty are not passed on, so libpq falls back to its own defaults for them.
        if (!target_.host.isEmpty())
            db.setHostName(target_.host);
        if (target_.port > 0)
            db.setPort(target_.port);
        if (!target_.database.isEmpty())
            db.setDatabaseName(target_.database);
        if (!target_.user.isEmpty())
            db.setUserName(target_.user);
        db.setConnectOptions(target_.connectOptions);
        if (!db.open())
            return "the server cannot be reached (" + text(db.lastError()) + ")";
        // Times go in and come out as UTC, whatever the server's zone.
        QSqlQuery q(db);
        if (!q.exec("SET TIME ZONE 'UTC'"))
            return reason(q.lastError());
        return {};
    }

    QString beginStatement() const override {
        return "BEGIN";
    }
    // Any fixed number: the processes that open one database agree on it.
    QString migrationLock() const override {
        // Held until the transaction ends, by COMMIT or ROLLBACK, so it needs no unlock.
        return "SELECT pg_advisory_xact_lock(36003600)";
    }

    QString reason(const QSqlError& error) const override {
        if (connectionLost(error))
            return "the connection to the server was lost (" + text(error) + ")";
        return text(error);
    }

    bool connectionLost(const QSqlError& error) const override {
        // The SQLSTATE, compared by prefix: 57P01, an administrator's shutdown, counts as lost,
        // while 57014, a cancelled query, does not.
        const QString state = error.nativeErrorCode();
        // Connection exceptions, and the server shutting the session down.
        if (state.startsWith("08") || state.startsWith("57P"))
            return true;
        // A broken connection may leave no SQLSTATE at all, so the error's type and words are
        // looked at too.
        const QString words = text(error);
        return error.type() == QSqlError::ConnectionError ||
               words.contains("server closed the connection") ||
               words.contains("no connection to the server") ||
               words.contains("terminating connection");
    }

private:
    static QString text(const QSqlError& error) {
        // The database's own words come first, the driver's only when there are none. simplified()
        // folds line breaks, so the text fits into a one-line reason.
        QString t = error.databaseText().isEmpty() ? error.driverText() : error.databaseText();
        return t.simplified();
    }

    StoreTarget target_;
};

} // namespace

std::unique_ptr<Engine> postgresEngine(const StoreTarget& target) {
    return std::make_unique<PostgresEngine>(target);
}

} // namespace store
