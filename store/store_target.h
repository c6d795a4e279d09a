#pragma once

// Where the records go, as the user wrote it: a file name (an SQLite
// database, made on first use) or a postgresql:// URI in libpq's form. A URI
// holding a password is refused here, before anything connects: the
// password lives in libpq's password file (PGPASSFILE or passfile=), never
// on a command line or in a log.

#include <QString>
#include <optional>

namespace store {

struct StoreTarget {
    enum class Engine { Sqlite, Postgres };
    Engine engine = Engine::Sqlite;

    QString file; // SQLite: the database file, as given

    // PostgreSQL: what Qt's driver takes as its own options (empty: libpq's
    // default), and the other libpq keywords as "key=value;..." for it.
    QString host;
    int port = -1;
    QString database;
    QString user;
    QString connectOptions;

    // The target as it may be shown and logged (never holds a secret).
    QString shown;
};

struct ParsedTarget {
    std::optional<StoreTarget> target;
    QString error; // why the text was refused, when it was
};

bool isPostgresUri(const QString& text);
ParsedTarget parseStoreTarget(const QString& text);

} // namespace store
