#pragma once

// The command line of quar-zt-cli: one subcommand, its options, and the
// port. Parsing reads nothing else and opens nothing.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>

namespace cli {

// watch --interval's most: a day.
inline constexpr int kLongestInterval = 86400;

struct Invocation {
    QString command; // ports, identify, clock, set-clock, params, clear, password, upload,
                     // collect, watch
    std::optional<QString> device; // from --port
    std::optional<int> com;        // from --com: 1 or 2
    bool json = false;
    bool yes = false;
    // params
    QString length;
    bool stamp = false;
    QString max;
    // upload: a path, or "-" for standard output
    QString file;
    // password; collect: the reader's password, the file's first line
    QString passwordFile;
    bool passwordStdin = false;
    // upload and collect: window, lines or csv
    QString format = QStringLiteral("window");
    // collect, watch
    QStringList devices; // every --port, in order
    QStringList readers; // every --reader, in order
    bool all = false;
    QString byIdRoot; // --by-id: where stable names are looked for
    QString outDir;
    bool clear = false;
    bool verify = true; // with clear: compare the reader with the file first
    bool setClock = false;
    bool skipEmpty = false;
    // --name; without it the format's default (files::defaultNameTemplate)
    std::optional<QString> nameTemplate;
    bool absentOk = false; // an empty cradle is no failure
    QString reportFile;    // --report: the JSON report goes there
    // watch: seconds between polls; one round only
    int interval = 5; // seconds, 1 to kLongestInterval
    bool once = false;
    QString onFailure; // the program told of a failure, as given; empty for none
    // ports
    bool probe = false;
    bool includeBuiltIn = false;
};

// What to do when the arguments are not a command to run: print `text`
// (to standard output for --help and --version, else standard error) and
// exit with `exitCode`; for a usage error with --json, the JSON object
// instead (usageJson()).
struct EarlyExit {
    QString text;
    int exitCode = 0;
    bool toStdout = false;
    // For a usage error:
    bool json = false;              // --json was given, even where parsing failed
    std::optional<QString> command; // the command, when one was recognised
    QString message;                // `text` without the program's name and the help hint
    // Written as they are instead of `text`: names separated by NUL bytes.
    QByteArray bytes;
};

struct Parsed {
    std::optional<Invocation> invocation;
    EarlyExit early; // when there is no invocation
};

// arguments: the program's, its name first.
Parsed parseArguments(const QStringList& arguments);

// The same from main()'s own argv, after the application is made: an
// argument whose bytes are not text in the locale's encoding is refused
// rather than read as some other text (a file name that was not asked for).
Parsed parseArguments(int argc, const char* const argv[]);

// A usage error found after parsing (the settings file for --com): the
// message as usageError() words it, for printEarlyExit().
EarlyExit usageRefusal(const Invocation& invocation, const QString& message);

} // namespace cli
