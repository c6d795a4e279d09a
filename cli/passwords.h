#pragma once

// Where the password command's two passwords come from. Never from an
// option's value: the command line is visible to every user in the process
// list.

#include "options.h"
#include "terminal.h"

#include <QString>
#include <optional>

namespace cli {

struct Passwords {
    QString current;
    QString next;
};

struct PasswordsRead {
    std::optional<Passwords> passwords;
    QString error; // why there are none
};

// From --password-file (its first two lines), --password-stdin (the first two
// lines of standard input), or else the terminal without echo. A line's end
// (LF or CR LF) is not part of the password; an empty line is an empty one.
PasswordsRead readPasswords(const Invocation& invocation, Terminal& terminal);

} // namespace cli
