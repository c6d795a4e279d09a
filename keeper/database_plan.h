#pragma once

// --into for the commands that collect: the record database opened and
// checked once before any reader is contacted, the rescue folder beside an
// SQLite file when the records have no other folder, and a keeper for each
// reader's collection, opened on the thread that collects it.

#include "record_keeper.h"

#include <QString>
#include <functional>
#include <variant>

namespace keeper {

struct DatabasePlan {
    QString shown;        // the database as it may be shown
    QString rescueFolder; // without a folder of the caller's: where rescue files go
    // The keeper of the reader with this label.
    std::function<ops::KeeperOpener(const QString& label)> keeperFor;
};

struct DatabaseRefusal {
    bool usage = false; // the target as written cannot be used; else the database failed
    QString message;
};

struct DatabaseRequest {
    QString into; // a file name or a postgresql:// URI, as given
    QString site;
    // A folder the caller keeps files in (--out): a failed night's records
    // go there; without one, an SQLite file gets a rescue folder beside it
    // and a server is refused.
    bool hasFolder = false;
};

// Opens the database (made, for SQLite), brings its schema up to date, sees
// that it takes a write, and makes the rescue folder where one is needed;
// why not, when any of that fails.
std::variant<DatabasePlan, DatabaseRefusal> prepareDatabase(const DatabaseRequest& request);

} // namespace keeper
