#pragma once

// Every command of quar-zt-cli, in the order --help lists them.

#include "command.h"

#include <QString>
#include <span>

namespace cli {

std::span<const Command* const> commandTable();
// Null for a name no command has.
const Command* findCommand(const QString& name);

} // namespace cli
