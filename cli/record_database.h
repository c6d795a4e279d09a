#pragma once

// --into for the commands that collect: the record database opened and
// checked once before any reader is contacted, the rescue folder beside an
// SQLite file when there is no --out, and a keeper for each reader's
// collection, opened on the thread that collects it.

#include "collect_options.h"
#include "exit_codes.h"
#include "record_keeper.h"

#include <QString>
#include <functional>
#include <optional>
#include <variant>

namespace cli {

struct DatabasePlan {
    QString shown;        // the database as it may be shown
    QString rescueFolder; // without --out: where the rescue files go
    // The keeper of the reader with this label.
    std::function<ops::KeeperOpener(const QString& label)> keeperFor;
};

struct DatabaseRefusal {
    Ending ending;
    QString message;
};

// Opens --into's database (made, for SQLite), brings its schema up to date,
// and makes the rescue folder where one is needed; why not, when it fails.
std::variant<DatabasePlan, DatabaseRefusal> prepareDatabase(const CollectOptions& options);

} // namespace cli
