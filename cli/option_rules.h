#pragma once

// The rules of options that several commands take, each written once and
// called from the commands' own rules, in the order they are checked.

#include "command.h"
#include "passwords.h"
#include "record_format.h"

#include <QString>

namespace cli {

// --password-file or --password-stdin (not both, no empty file name).
PasswordSource passwordSource(const Arguments& arguments);
// --format: window, lines or csv.
files::RecordFormat recordFormat(const Arguments& arguments);
// --by-id's folder, empty when not given.
QString byIdRoot(const Arguments& arguments);

} // namespace cli
