#pragma once

// A connection of the test's own beside the store's, as another program
// would have one: to look at what was stored, to plant a state, to hold a
// lock. And a fresh database of either engine for each case.

#include "postgres_server.h"

#include <QDebug>
#include <QList>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QUuid>
#include <QVariant>

namespace testdb {

class RawDb {
public:
    RawDb(const QString& driver, const QString& database, const QString& socket = {})
        : name_(QUuid::createUuid().toString()) {
        QSqlDatabase db = QSqlDatabase::addDatabase(driver, name_);
        db.setDatabaseName(database);
        if (!socket.isEmpty()) {
            db.setHostName(socket);
            db.setUserName(PostgresServer::user());
        }
        db.open();
    }
    ~RawDb() {
        QSqlDatabase::database(name_, false).close();
        QSqlDatabase::removeDatabase(name_);
    }
    RawDb(const RawDb&) = delete;
    RawDb& operator=(const RawDb&) = delete;

    QSqlDatabase db() const { return QSqlDatabase::database(name_, false); }
    bool exec(const QString& sql) {
        QSqlQuery q(db());
        const bool ok = q.exec(sql);
        if (!ok)
            qWarning() << sql << q.lastError().text();
        return ok;
    }
    QVariant value(const QString& sql) {
        const QList<QVariantList> rows = this->rows(sql);
        return rows.isEmpty() ? QVariant() : rows.first().value(0);
    }
    QList<QVariantList> rows(const QString& sql) {
        QSqlQuery q(db());
        QList<QVariantList> rows;
        if (!q.exec(sql)) {
            qWarning() << sql << q.lastError().text();
            return rows;
        }
        while (q.next()) {
            QVariantList row;
            for (int i = 0; i < q.record().count(); ++i)
                row << q.value(i);
            rows << row;
        }
        return rows;
    }

private:
    QString name_;
};

// "<prefix><n>": an SQLite file in folder, or a database made on server;
// empty when the server could not be had.
inline QString freshDatabase(const QString& engine, const QString& name,
                             const QTemporaryDir& folder, const PostgresServer& server) {
    if (engine == "sqlite")
        return folder.filePath(name + ".sqlite");
    if (!server.started())
        return {};
    RawDb admin("QPSQL", "postgres", server.socketDir());
    if (!admin.exec("CREATE DATABASE " + name))
        return {};
    return server.uri(name);
}

// A raw connection to a target freshDatabase gave.
inline std::unique_ptr<RawDb> rawOf(const QString& target, const PostgresServer& server) {
    if (!target.startsWith("postgresql:"))
        return std::make_unique<RawDb>("QSQLITE", target);
    return std::make_unique<RawDb>("QPSQL", target.section('?', 0, 0).section('/', -1),
                                   server.socketDir());
}

} // namespace testdb
