/*
 * Turns the command line into either an invocation that is ready to run or an early exit, which
 * carries text to print or a refusal. One list, the shared options merged with each command's own,
 * feeds the parser, its help and the shell completion. After parsing, the completion options, help
 * and version are answered first; only then is the command looked up, its options and operands
 * checked, and the rest handed to the command's own parse. A UsageError thrown in those later
 * stages is caught in one place and becomes a refusal. The argc/argv form wraps all this and
 * refuses arguments that do not survive decoding.
 */
#include "arguments.h"

#include "command_table.h"
#include "completion_table.h"
#include "device_settings.h"
#include "exit_codes.h"
#include "platform_words.h"
#include "port_options.h"
#include "printable.h"
#include "user_settings.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QHash>
#include <algorithm>
#include <vector>

namespace cli {

namespace {

// The options more than one command takes; a command names those it takes
// in its entry, beside its own. words: the help when it differs by system.
struct SharedOption {
    OptionSpec entry;
    // Asked before entry.help, which is null in the entries that set this. An entry needs one of
    // the two, or its help comes out empty.
    QString (*words)(words::Platform) = nullptr;
};

// The number in each entry is its place in --help, so the order of the table matters only between
// equal numbers. For example, into (142) and site (144) stand near the end here but are shown
// between out (140) and clear (150).
const SharedOption kSharedOptions[] = {
    {{"port", nullptr, "device", 10}, words::portHelp},
    {{"com", "Open the device of the window's port choice 1 or 2.", "1|2", 20}},
    {{"json", "Print one JSON object with the outcome.", nullptr, 30}},
    {{"yes", "Go ahead without asking (params, clear).", nullptr, 40}},
    {{"trace",
      "Write every byte to and from the reader, with its time, to this file (private; appended "
      "to; never through a link), passwords masked: for support. With {port} in the name, one "
      "file per reader.",
      "file", 45, completion::Value::File}},
    {{"password-file",
      "password: read the current and the new password from the first two lines of this file.",
      "file", 80}},
    {{"format",
      "upload, collect: the file's lines: window (as the window writes them), lines (the record "
      "and LF) or csv. records: lines (the default), csv or json (one object a line).",
      "window|lines|csv|json", 100}},
    {{"reader",
      "collect: the reader of this name in the settings file's [readers] section; repeatable, as "
      "is --port. records: the records of the readers with this label.",
      "name", 110, completion::Value::Reader}},
    {{"all", nullptr, nullptr, 120}, words::allAdaptersHelp},
    {{"by-id", nullptr, "folder", 130}, words::byIdHelp},
    {{"out", "collect: the folder the files go to.", "folder", 140}},
    {{"clear",
      "collect: erase a reader once all its records are safe on disk (and committed with --into) "
      "and it read back the same.",
      nullptr, 150}},
    {{"no-verify",
      "collect --clear: clear after the upload alone, without reading the reader through again "
      "to compare it with the file first.",
      nullptr, 160}},
    {{"set-clock", "collect: set each reader's clock from the PC clock afterwards.", nullptr, 170}},
    {{"name",
      "collect: the files' names, from {reader}, {id}, {port}, {date} and {time}; "
      "{reader}-{date}-{time}.csv for csv, else .txt.",
      "template", 180}},
    {{"into",
      "collect, watch, records: the record store, an SQLite file (made on first use) or a "
      "postgresql:// URI without a password (libpq's password file gives it).",
      "database", 142, completion::Value::File}},
    {{"site",
      "collect, watch: the site the records are stored under with --into; the host's name when "
      "not given. records: only this site's.",
      "name", 144}},
    {{"skip-empty", "collect: no file for a reader that holds no records.", nullptr, 250}},
};

struct ShownOption {
    OptionSpec entry;
    QString help;
};

// The shared options and every command's own, in --help's order.
std::vector<ShownOption> everyOption() {
    std::vector<ShownOption> options;
    for (const SharedOption& o : kSharedOptions)
        options.push_back(
            {o.entry, o.words ? o.words(words::kThisPlatform) : QString::fromLatin1(o.entry.help)});
    for (const Command* c : commandTable()) {
        for (const OptionSpec& o : c->ownOptions)
            options.push_back({o, QString::fromLatin1(o.help)});
    }
    // Stable, so options with the same place stay as gathered: the shared ones first, then the
    // commands' own in table order.
    std::ranges::stable_sort(options, {}, [](const ShownOption& o) { return o.entry.place; });
    return options;
}

// --help and --version first, then the table; the shell completion is made
// from the same list.
QList<QCommandLineOption> shownOptions() {
    QList<QCommandLineOption> shown{
        {{QStringLiteral("h"), QStringLiteral("help")}, QStringLiteral("Show this help and exit.")},
        {{QStringLiteral("v"), QStringLiteral("version")},
         QStringLiteral("Show the version and exit.")}};
    for (const ShownOption& o : everyOption()) {
        // An empty value name is what makes Qt treat the option as a switch, so a null valueName
        // has to become an empty string here and not some placeholder text.
        QCommandLineOption option(QString::fromLatin1(o.entry.name), o.help,
                                  o.entry.valueName ? QString::fromLatin1(o.entry.valueName)
                                                    : QString());
        // With this default, value() gives "window" even when --format is absent, and only isSet()
        // tells the two apart. That matters for records, whose help names lines as the default.
        if (QLatin1String(o.entry.name) == QLatin1String("format"))
            option.setDefaultValue(QStringLiteral("window"));
        shown << option;
    }
    return shown;
}

// Where an option's value name does not say what the shell should offer.
QHash<QString, completion::Value> completionOverrides() {
    QHash<QString, completion::Value> overrides;
    for (const ShownOption& o : everyOption()) {
        // QCommandLineOption has no room for this hint, so it travels beside the options, keyed by
        // name. Options without one, such as port, stay out of the map.
        if (o.entry.completes)
            overrides.insert(QString::fromLatin1(o.entry.name), *o.entry.completes);
    }
    return overrides;
}

QString description() {
    QString text = QStringLiteral(
        "Sets up and reads out a ZT SERIES reader on a serial line, one operation per run.\n\n"
        "Commands:\n");
    for (const Command* c : commandTable())
        text += QStringLiteral("  %1%2\n")
                    .arg(QString::fromLatin1(c->name), -11)
                    .arg(QString::fromLatin1(c->summary));
    text.chop(1); // the parser adds the line's end
    return text;
}

// Appended to the parser's own help text; the newline at the start leaves a blank line between the
// two.
QString epilogue() {
    return QStringLiteral(
               "\nPasswords are never taken from the command line: the password command reads\n"
               "them from the terminal without echo, or two lines (current, new) from\n"
               "--password-stdin or --password-file.\n\n") +
           exitCodeTable();
}

// Each command's own options and those every command takes.
completion::Program completionTable(const QList<QCommandLineOption>& shown) {
    completion::Program program;
    program.name = QStringLiteral("quar-zt-cli");
    program.options = completion::optionsFrom(shown, completionOverrides());
    // Has to be spelled as in addOptions(), which registers this hidden option, and in answered(),
    // which handles it.
    program.readersOption = QStringLiteral("completion-readers");
    for (const Command* c : commandTable()) {
        completion::Command command{
            QString::fromLatin1(c->name), QString::fromLatin1(c->summary), {}, c->takesFile};
        for (const char* o : c->options)
            command.options << QString::fromLatin1(o);
        // These four are in no command's list. The first two have to agree with allows(), which
        // accepts them for every command; the other two are answered before a command is looked
        // up.
        command.options << QStringLiteral("json") << QStringLiteral("trace")
                        << QStringLiteral("help") << QStringLiteral("version");
        program.commands << command;
    }
    return program;
}

// Looks only at command.options, not at ownOptions, so a command's own option has to be named in
// options as well or commandOf() refuses it.
bool allows(const Command& command, const QString& option) {
    if (option == QLatin1String("json") || option == QLatin1String("trace"))
        return true;
    for (const char* o : command.options) {
        if (option == QLatin1String(o))
            return true;
    }
    return false;
}

// --json among the arguments as given, options only (not after "--"): the
// parser's own answer is lost when parsing failed.
bool jsonAmong(const QStringList& arguments) {
    // Skips the program's name. "upload --json --bad" gives true, "upload -- --json" gives false,
    // as what follows "--" is an operand.
    for (const QString& a : arguments.mid(1)) {
        if (a == QLatin1String("--"))
            return false;
        if (a == QLatin1String("--json"))
            return true;
    }
    return false;
}

// Leaves refusal unset, which is how this exit differs from one made by usageError().
EarlyExit answer(const QString& text) {
    EarlyExit e;
    e.text = text;
    return e;
}

// The hidden options, and --help and --version: answered before any command.
std::optional<EarlyExit> answered(const QCommandLineParser& parser,
                                  const QList<QCommandLineOption>& shown) {
    // Asked before --help and --version, so a completion request wins when they are given
    // together.
    if (parser.isSet(QStringLiteral("completion"))) {
        const auto script =
            completion::script(completionTable(shown), parser.value(QStringLiteral("completion")));
        if (!script)
            refuseUsage(QStringLiteral("--completion takes %1").arg(completion::shellNames()));
        return answer(*script);
    }
    // Names only: no device is opened.
    if (parser.isSet(QStringLiteral("completion-readers"))) {
        // The names go into bytes, each with a NUL after it, so a name with spaces or line breaks
        // stays whole. Readers A and B give four bytes; no readers give none.
        EarlyExit names = answer(QString());
        for (const QString& name : config::readerNames(*config::userSettings()))
            names.bytes += name.toUtf8() + '\0';
        return names;
    }
    if (parser.isSet(QStringLiteral("help")))
        return answer(ports::helpText(parser) + epilogue());
    if (parser.isSet(QStringLiteral("version")))
        return answer(QStringLiteral("%1 %2\n").arg(QCoreApplication::applicationName(),
                                                    QCoreApplication::applicationVersion()));
    return std::nullopt;
}

// The command named, the options it takes and its operands.
const Command& commandOf(const QCommandLineParser& parser, QStringList& operands) {
    if (operands.isEmpty())
        refuseUsage(QStringLiteral("no command given"));
    // Removes the name from the caller's list too, so that what remains there is the command's
    // operands, which readArguments() passes on to its parse.
    const QString name = operands.takeFirst();
    const Command* command = findCommand(name);
    if (!command)
        refuseUsage(QStringLiteral("unknown command '%1'").arg(name));
    // Lists only options that were actually given, so the default value of --format does not get
    // it refused for commands that do not take it.
    for (const QString& option : parser.optionNames()) {
        if (!allows(*command, option))
            refuseUsage(QStringLiteral("--%1 does not apply to %2").arg(option, name));
    }
    if (command->takesFile && operands.size() != 1)
        refuseUsage(QStringLiteral("%1 takes one file (- for standard output)").arg(name));
    // An empty name names no file: it is a mistake on the command line, not
    // a file that could not be written.
    if (command->takesFile && operands.first().isEmpty())
        refuseUsage(QStringLiteral("%1 needs a file name (- for standard output)").arg(name));
    if (!command->takesFile && !operands.isEmpty())
        refuseUsage(QStringLiteral("unexpected argument '%1'").arg(operands[0]));
    return *command;
}

SharedOptions sharedOptions(const QCommandLineParser& parser, const QString& command) {
    SharedOptions shared;
    shared.command = command;
    shared.json = parser.isSet(QStringLiteral("json"));
    shared.yes = parser.isSet(QStringLiteral("yes"));
    if (parser.isSet(QStringLiteral("trace"))) {
        shared.trace = parser.value(QStringLiteral("trace"));
        // Given but empty, as in "--trace=", is a mistake and is not treated as if the option were
        // absent.
        if (shared.trace->isEmpty())
            refuseUsage(QStringLiteral("--trace needs a file"));
    }
    const QString port = QStringLiteral("port");
    const QString com = QStringLiteral("com");
    if (parser.isSet(port) && parser.isSet(com))
        refuseUsage(QStringLiteral("give --port or --com, not both"));
    if (parser.isSet(port)) {
        // With --port repeated, value() returns the last one. The parser itself is also passed on
        // to the command's parse through Arguments.
        shared.device = parser.value(port);
        if (shared.device->isEmpty())
            refuseUsage(QStringLiteral("--port needs a device"));
    }
    if (parser.isSet(com)) {
        const QString value = parser.value(com);
        // Compared as text, so "01" or "+1" is refused and the toInt() below cannot fail.
        if (value != QLatin1String("1") && value != QLatin1String("2"))
            refuseUsage(QStringLiteral("--com takes 1 or 2"));
        shared.com = value.toInt();
    }
    return shared;
}

// Registers the visible options and the two hidden ones. The hidden ones are not added to the
// shown list, which keeps them out of the completion script as well as the help.
void addOptions(QCommandLineParser& parser, const QList<QCommandLineOption>& shown) {
    parser.setApplicationDescription(description());
    QCommandLineOption completionScript(QStringLiteral("completion"),
                                        QStringLiteral("Print the completion script for this "
                                                       "shell."),
                                        QStringLiteral("shell"));
    completionScript.setFlags(QCommandLineOption::HiddenFromHelp);
    QCommandLineOption completionReaders(
        QStringLiteral("completion-readers"),
        QStringLiteral("Print the reader names of the settings file, NUL-separated."));
    completionReaders.setFlags(QCommandLineOption::HiddenFromHelp);
    parser.addOptions(shown);
    parser.addOptions({completionScript, completionReaders});
    // Positional arguments declared here only shape the help text; Qt does not enforce them, and
    // commandOf() does the counting.
    parser.addPositionalArgument(QStringLiteral("command"), QStringLiteral("What to do."));
    parser.addPositionalArgument(QStringLiteral("file"), QStringLiteral("upload: the file."),
                                 QStringLiteral("[file]"));
}

// Command is empty when the line named no known command. The message is given without a pointer to
// the help, as helpHint asks for that separately.
EarlyExit usageError(bool json, const std::optional<QString>& command, const QString& message) {
    EarlyExit e;
    e.refusal = Refusal{command, json, message};
    e.refusal->helpHint = true;
    return e;
}

} // namespace

Parsed readArguments(const QStringList& arguments) {
    QCommandLineParser parser;
    const QList<QCommandLineOption> shown = shownOptions();
    addOptions(parser, shown);
    // parse() and not process(), which would print its own message and end the program on an
    // error, leaving no chance to answer in JSON.
    const bool parsedWell = parser.parse(arguments);
    // The parser gathers the positional arguments even past an error.
    QStringList operands = parser.positionalArguments();
    const bool json = parsedWell ? parser.isSet(QStringLiteral("json")) : jsonAmong(arguments);
    std::optional<QString> named;
    // Taken before commandOf() removes the name from the list. An unknown word leaves it empty, so
    // a refusal names only commands that exist.
    if (!operands.isEmpty() && findCommand(operands[0]))
        named = operands[0];
    Parsed parsed;
    if (!parsedWell) {
        parsed.early = usageError(json, named, parser.errorText());
        return parsed;
    }
    // Covers the early answers, the command's checks, the shared options and the command's own
    // parse, so a mistake found in any of them is reported in the same form.
    try {
        if (std::optional<EarlyExit> early = answered(parser, shown)) {
            parsed.early = *early;
            return parsed;
        }
        const Command& command = commandOf(parser, operands);
        // Built with an empty run first, because the command's parse needs the shared options
        // already filled in to produce it.
        Invocation invocation{
            sharedOptions(parser, QString::fromLatin1(command.name)), &command, {}};
        invocation.run = command.parse(Arguments(parser, invocation.shared, operands));
        parsed.invocation = std::move(invocation);
    } catch (const UsageError& error) {
        parsed.early = usageError(json, named, error.message);
    }
    return parsed;
}

Parsed readArguments(int argc, const char* const argv[]) {
    QStringList arguments;
    int undecodable = 0;
    for (int i = 0; i < argc; ++i) {
        const QByteArray raw(argv[i]);
        const QString text = QString::fromLocal8Bit(raw);
        // Encodes the text again and compares it with the raw bytes, as a bad byte is replaced in
        // decoding and does not come back the same. In a UTF-8 locale, byte FF returns as EF BF
        // BD. The first such argument is kept; argv[0] is exempt, which leaves 0 free to mean
        // none.
        if (i > 0 && undecodable == 0 && text.toLocal8Bit() != raw)
            undecodable = i;
        arguments << text;
    }
    // Run even when an argument was bad, since the refusal below still needs to know the command
    // and whether JSON was asked for.
    Parsed parsed = readArguments(arguments);
    if (undecodable == 0)
        return parsed;
    bool json = jsonAmong(arguments);
    std::optional<QString> command;
    // An invocation or a refusal knows the command. After an answer such as the help neither is
    // there, so command stays empty and json rests on the plain search of the arguments.
    if (parsed.invocation) {
        command = parsed.invocation->shared.command;
    } else if (parsed.early.refusal) {
        json = parsed.early.refusal->json;
        command = parsed.early.refusal->command;
    }
    // Dropped so that the command cannot run with a damaged argument. The assignment after it also
    // replaces any help or version text already prepared.
    parsed.invocation.reset();
    // Both values go into one arg() call, which fills them in a single pass, so a "%1" inside the
    // user's argument is not taken for a placeholder.
    parsed.early = usageError(
        json, command,
        QStringLiteral("argument %1 (%2) is not text in the locale's encoding")
            .arg(QString::number(undecodable), printable(QByteArray(argv[undecodable]))));
    return parsed;
}

} // namespace cli
