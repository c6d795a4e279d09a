#pragma once

// Where the password command's two passwords come from. Never from an
// option's value: the command line is visible to every user in the process
// list.

#include "terminal.h"

#include <QString>
#include <functional>
#include <optional>

namespace cli {

// --password-file or --password-stdin; neither: the terminal.
struct PasswordSource {
    QString file;
    bool standardInput = false;
};

struct Passwords {
    QString current;
    QString next;
};

struct PasswordsRead {
    std::optional<Passwords> passwords;
    QString error;            // why there are none
    bool interrupted = false; // a termination signal ended the reading
};

// From --password-file (its first two lines; a plain file or a pipe),
// --password-stdin (the first two lines of standard input, which must not be
// a terminal), or else the terminal without echo, the new one asked twice.
// A line's end (LF or CR LF) is not part of the password; an empty line is an
// empty one. No read outlasts a termination signal.
PasswordsRead readPasswords(const PasswordSource& source, Terminal& terminal);

// The one password of collect: the first line of --password-file, with the
// same refusals. In `current` of the result.
PasswordsRead readReaderPassword(const QString& file, const std::function<bool()>& interrupted);

} // namespace cli
