#pragma once

// The command line of quar-zt-cli read against the command table: the
// options every command shares, then the command's own rules. Reading opens
// nothing.

#include "command.h"
#include "refusal.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>

namespace cli {

// watch --interval's most: a day.
inline constexpr int kLongestInterval = 86400;

// A command to run: its entry, the shared options, and its run holding its
// own.
struct Invocation {
    SharedOptions shared;
    const Command* command = nullptr;
    Run run;
};

// When the arguments are not a command to run: --help, --version or a
// completion answered on standard output (exit 0), or a usage error.
struct EarlyExit {
    QString text;
    // Written as they are instead of `text`: names separated by NUL bytes.
    QByteArray bytes;
    std::optional<Refusal> refusal;
};

struct Parsed {
    std::optional<Invocation> invocation;
    EarlyExit early; // when there is no invocation
};

// arguments: the program's, its name first.
Parsed readArguments(const QStringList& arguments);

// The same from main()'s own argv, after the application is made: an
// argument whose bytes are not text in the locale's encoding is refused
// rather than read as some other text (a file name that was not asked for).
Parsed readArguments(int argc, const char* const argv[]);

} // namespace cli
