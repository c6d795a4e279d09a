#include "record_database.h"

namespace cli {

// This edition's Qt has no SQL module.
std::variant<DatabasePlan, DatabaseRefusal> prepareDatabase(const CollectOptions&) {
    return DatabaseRefusal{{ops::Status::Declined, true},
                           QStringLiteral("--into: this edition has no record database")};
}

} // namespace cli
