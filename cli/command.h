#pragma once

// A command of quar-zt-cli as the command table holds it: its name and
// summary for --help, the man page and the shell completion, the options it
// takes, its own rules on them (checked before any reader is contacted), what
// it runs, and the keys of its JSON report. Each command is one file under
// commands/ that ends in its entry, and the build lists every file there
// (command_list.cpp, made by CMakeLists.txt): a new command is its file alone.

#include "completion_table.h"
#include "exit_codes.h"
#include "output.h"

#include <QCommandLineParser>
#include <QString>
#include <QStringList>
#include <functional>
#include <initializer_list>
#include <optional>

namespace trace {
class Tracing;
}

namespace cli {

// What every command shares.
struct SharedOptions {
    QString command;
    std::optional<QString> device; // from --port, for a command on one reader
    std::optional<int> com;        // from --com: 1 or 2
    bool json = false;
    bool yes = false;
    std::optional<QString> trace; // --trace's file
};

// A mistake on the command line found by a command's rules; said as every
// usage error is, before any contact.
struct UsageError {
    QString message;
};

[[noreturn]] inline void refuseUsage(const QString& message) {
    throw UsageError{message};
}

// The options as given, by their long names.
class Arguments {
public:
    Arguments(const QCommandLineParser& parser, const SharedOptions& shared,
              const QStringList& operands)
        : m_parser(parser), m_shared(shared), m_operands(operands) {}

    bool isSet(const char* name) const { return m_parser.isSet(QString::fromLatin1(name)); }
    QString value(const char* name) const { return m_parser.value(QString::fromLatin1(name)); }
    QStringList values(const char* name) const {
        return m_parser.values(QString::fromLatin1(name));
    }
    const SharedOptions& shared() const { return m_shared; }
    // What follows the command's name: upload's file.
    const QStringList& operands() const { return m_operands; }

private:
    const QCommandLineParser& m_parser;
    const SharedOptions& m_shared;
    const QStringList& m_operands;
};

// An option as --help shows it.
struct OptionSpec {
    const char* name = nullptr;
    const char* help = nullptr;
    const char* valueName = nullptr;
    // Where --help lists it among every option, lowest first.
    int place = 0;
    // What the shell completion offers for its value when the value name
    // does not say.
    std::optional<completion::Value> completes = std::nullopt;
};

struct Command;

// What a command runs with once its rules are met.
struct Runtime {
    const SharedOptions& shared;
    const Command& command;
    Output& output;
    // The first termination signal so far, 0 for none.
    std::function<int()> signal;
    // Where that signal's stop goes while the command works.
    std::function<void()>& onStop;
    // --port's device, or --com's; nothing when neither was given.
    std::optional<QString> port;
    // --trace's, handed to every link the command makes; none without it.
    trace::Tracing* tracing = nullptr;
};

// A command's run with its own options bound; returns the exit code.
using Run = std::function<int(Runtime&)>;

struct Command {
    const char* name = nullptr;
    const char* summary = nullptr;
    // Where --help lists it among the commands, lowest first.
    int place = 0;
    // Every option it takes beyond --json, the shared ones and its own, in
    // the order its shell completion offers them.
    std::initializer_list<const char*> options;
    // Those of its options no other command takes, with their words for
    // --help; the shared ones are in arguments.cpp.
    std::initializer_list<OptionSpec> ownOptions = {};
    bool takesFile = false;
    // Run by nobody watching (cron, a service): a usage error with --json
    // reaches standard error and the system's log as well as the object.
    bool unattended = false;
    // The command's own rules on the options (refuseUsage() for a mistake),
    // and its run holding what they read.
    Run (*parse)(const Arguments& arguments) = nullptr;
    // The values its JSON report holds, beside those of every command.
    std::initializer_list<const char*> reportKeys;
};

} // namespace cli
