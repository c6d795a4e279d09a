#pragma once

// Every command of quar-zt-cli, in the order --help lists them.

#include "command.h"

#include <QString>
#include <vector>

namespace cli {

// Every command, by its place.
std::vector<const Command*> commandTable();
// Null for a name no command has.
const Command* findCommand(const QString& name);

// Every file's entry in commands/, in no particular order: made by the build
// from the files there (command_list.cpp).
std::vector<const Command*> commandEntries();

} // namespace cli
