#pragma once

// The record store's tables, one step per schema version. An empty database
// is brought to the current version and an older one migrated, in one
// transaction; a newer one is refused. docs/RECORD_STORE.md describes the
// tables.

#include "store_target.h"

#include <QStringList>

namespace store {

constexpr int currentSchemaVersion = 3;

// The statements that take a database from version `version - 1` to
// `version` (1 to currentSchemaVersion), in the engine's own types.
QStringList schemaStep(StoreTarget::Engine engine, int version);

} // namespace store
