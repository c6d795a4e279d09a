/*
 * Runs the store on an SQLite file through Qt SQL. Opening checks the path, connects, then sets
 * the journal, sync and foreign key modes, and an empty string means success. Whatever goes wrong
 * on the way comes back as a sentence for the user, with SQLite's own errors worded by the same
 * method that serves later failures.
 */
#include "engine.h"
#include "record_store.h"

#include <QDir>
#include <QFileInfo>
#include <QSqlQuery>
#include <QVariant>

namespace store {

namespace {

// SQLite's primary result codes the store tells apart.
enum : int {
    sqliteBusy = 5,
    sqliteLocked = 6,
    sqliteIoErr = 10,
    sqliteFull = 13,
    sqliteCantOpen = 14,
    sqliteNotADb = 26
};

class SqliteEngine final : public Engine {
public:
    SqliteEngine(const StoreTarget& target, const StoreOptions& options)
        : file_(target.file), lockWaitMs_(options.lockWaitMs) {}

    StoreTarget::Engine kind() const override { return StoreTarget::Engine::Sqlite; }
    QString driver() const override { return "QSQLITE"; }

    QString open(QSqlDatabase& db) const override {
        if (!QSqlDatabase::isDriverAvailable(driver()))
            return "the SQLite driver of Qt SQL is not installed (libqt6sql6-sqlite)";
        const QFileInfo info(file_);
        if (!info.absoluteDir().exists())
            return QString("the folder %1 does not exist")
                .arg(QDir::toNativeSeparators(info.absolutePath()));
        // A missing file passes, since SQLite creates it on opening.
        if (info.exists() && !info.isFile())
            return "it is not a file";
        db.setDatabaseName(file_);
        // Qt applies connect options while opening, so this must come before open().
        db.setConnectOptions(QString("QSQLITE_BUSY_TIMEOUT=%1").arg(lockWaitMs_));
        if (!db.open())
            return reason(db.lastError());
        // WAL with full syncs: a commit is on the disk when it returns, and
        // readers do not stop a writer.
        QSqlQuery q(db);
        if (!q.exec("PRAGMA journal_mode=WAL"))
            return reason(q.lastError());
        // SQLite reports a refused mode change as the mode still in effect, not as an error, so
        // the answer has to be read.
        if (!q.next() || q.value(0).toString().compare("wal", Qt::CaseInsensitive) != 0)
            return "the database cannot be kept in WAL mode here (a network share?)";
        // Both settings belong to the connection, not the file, so each open sets them again.
        for (const char* pragma : {"PRAGMA synchronous=FULL", "PRAGMA foreign_keys=ON"})
            if (!q.exec(pragma))
                return reason(q.lastError());
        return {};
    }

    // Takes the write lock at the start, so waiting for another writer happens here and not
    // halfway through the transaction.
    QString beginStatement() const override { return "BEGIN IMMEDIATE"; }
    QString migrationLock() const override { return {}; }

    QString reason(const QSqlError& error) const override {
        // The low byte of an extended code is its primary code: 266 & 0xff gives 10, sqliteIoErr.
        switch (error.nativeErrorCode().toInt() & 0xff) {
        case sqliteBusy:
        case sqliteLocked:
            return QString("the database is locked by another program (waited %1 ms)")
                .arg(lockWaitMs_);
        case sqliteFull:
            return "the disk is full";
        case sqliteIoErr:
            return "it could not be written or read (" + text(error) +
                   "; a full disk or a file "
                   "size limit?)";
        case sqliteCantOpen:
            return "it cannot be opened (" + text(error) + ")";
        case sqliteNotADb:
            return "it is not an SQLite database";
        default:
            return text(error);
        }
    }

    bool connectionLost(const QSqlError&) const override { return false; }

private:
    static QString text(const QSqlError& error) {
        return error.databaseText().isEmpty() ? error.driverText() : error.databaseText();
    }

    QString file_;
    int lockWaitMs_;
};

} // namespace

std::unique_ptr<Engine> sqliteEngine(const StoreTarget& target, const StoreOptions& options) {
    return std::make_unique<SqliteEngine>(target, options);
}

} // namespace store
