#include "options.h"

#include "completion_table.h"
#include "device_settings.h"
#include "exit_codes.h"
#include "file_name.h"
#include "platform_words.h"
#include "port_options.h"
#include "printable.h"
#include "record_format.h"
#include "user_settings.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QRegularExpression>
#include <initializer_list>

namespace cli {

namespace {

struct CommandEntry {
    const char* name = nullptr;
    const char* summary = nullptr;
    std::initializer_list<const char*> options; // beyond --json
    bool takesFile = false;
};

const CommandEntry kCommands[] = {
    {"ports",
     "list the serial ports, adapters first; --probe: which holds a reader",
     {"probe", "include-built-in", "by-id"},
     false},
    {"identify", "show the reader's identification and protection", {"port", "com"}, false},
    {"clock", "read the reader's clock", {"port", "com"}, false},
    {"set-clock", "set the reader's clock from the PC clock, read it back", {"port", "com"}, false},
    {"params",
     "set record length, time stamping and maximum records (erases the data)",
     {"port", "com", "yes", "length", "stamp", "max"},
     false},
    {"clear", "erase every record in the reader", {"port", "com", "yes"}, false},
    {"password",
     "send the current and a new password",
     {"port", "com", "password-file", "password-stdin"},
     false},
    {"upload",
     "upload every record into FILE (- for standard output)",
     {"port", "com", "format"},
     true},
    {"collect",
     "upload several readers at once into --out DIR; --clear, --set-clock",
     {"port", "reader", "all", "by-id", "out", "password-file", "clear", "no-verify", "set-clock",
      "name", "format", "skip-empty", "absent-ok", "report"},
     false},
    {"watch",
     "collect each reader as it is docked, every --interval seconds; --once: one round",
     {"port", "reader", "all", "by-id", "out", "password-file", "clear", "no-verify", "set-clock",
      "name", "format", "skip-empty", "interval", "once", "on-failure"},
     false},
};

const CommandEntry* findCommand(const QString& name) {
    for (const CommandEntry& c : kCommands) {
        if (name == QLatin1String(c.name))
            return &c;
    }
    return nullptr;
}

bool allows(const CommandEntry& command, const QString& option) {
    for (const char* o : command.options) {
        if (option == QLatin1String(o))
            return true;
    }
    return false;
}

QString description() {
    QString text = QStringLiteral(
        "Sets up and reads out a ZT SERIES reader on a serial line, one operation per run.\n\n"
        "Commands:\n");
    for (const CommandEntry& c : kCommands)
        text += QStringLiteral("  %1%2\n")
                    .arg(QString::fromLatin1(c.name), -11)
                    .arg(QString::fromLatin1(c.summary));
    text.chop(1); // the parser adds the line's end
    return text;
}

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
    program.options =
        completion::optionsFrom(shown, {{QStringLiteral("reader"), completion::Value::Reader},
                                        {QStringLiteral("on-failure"), completion::Value::File}});
    program.readersOption = QStringLiteral("completion-readers");
    for (const CommandEntry& c : kCommands) {
        completion::Command command{
            QString::fromLatin1(c.name), QString::fromLatin1(c.summary), {}, c.takesFile};
        for (const char* o : c.options)
            command.options << QString::fromLatin1(o);
        command.options << QStringLiteral("json") << QStringLiteral("help")
                        << QStringLiteral("version");
        program.commands << command;
    }
    return program;
}

// What a usage error is reported with: whether the object was asked for, and
// the command it concerns.
struct Context {
    bool json = false;
    std::optional<QString> command;
};

EarlyExit usageErrorIn(const Context& context, const QString& message) {
    EarlyExit e;
    e.text = QStringLiteral("quar-zt-cli: %1\nTry 'quar-zt-cli --help'.\n").arg(message);
    e.exitCode = Usage;
    e.json = context.json;
    e.command = context.command;
    e.message = message;
    return e;
}

// --help and --version: on standard output, exit 0.
EarlyExit answer(const QString& text) {
    EarlyExit e;
    e.text = text;
    e.exitCode = Done;
    e.toStdout = true;
    return e;
}

// --json among the arguments as given, options only (not after "--"): the
// parser's own answer is lost when parsing failed.
bool jsonAmong(const QStringList& arguments) {
    for (const QString& a : arguments.mid(1)) {
        if (a == QLatin1String("--"))
            return false;
        if (a == QLatin1String("--json"))
            return true;
    }
    return false;
}

} // namespace

Parsed parseArguments(const QStringList& arguments) {
    QCommandLineParser parser;
    parser.setApplicationDescription(description());
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                  QStringLiteral("Show this help and exit."));
    const QCommandLineOption version({QStringLiteral("v"), QStringLiteral("version")},
                                     QStringLiteral("Show the version and exit."));
    const QCommandLineOption port(QStringLiteral("port"), words::portHelp(),
                                  QStringLiteral("device"));
    const QCommandLineOption com(
        QStringLiteral("com"),
        QStringLiteral("Open the device of the window's port choice 1 or 2."),
        QStringLiteral("1|2"));
    const QCommandLineOption json(QStringLiteral("json"),
                                  QStringLiteral("Print one JSON object with the outcome."));
    const QCommandLineOption yes(QStringLiteral("yes"),
                                 QStringLiteral("Go ahead without asking (params, clear)."));
    const QCommandLineOption length(QStringLiteral("length"),
                                    QStringLiteral("params: record length, 4 to 150."),
                                    QStringLiteral("n"));
    const QCommandLineOption stamp(QStringLiteral("stamp"),
                                   QStringLiteral("params: time stamping, on or off."),
                                   QStringLiteral("on|off"));
    const QCommandLineOption max(QStringLiteral("max"),
                                 QStringLiteral("params: maximum records, 0 to 32767."),
                                 QStringLiteral("n"));
    const QCommandLineOption passwordFile(
        QStringLiteral("password-file"),
        QStringLiteral("password: read the current and the new password from the first two "
                       "lines of this file."),
        QStringLiteral("file"));
    const QCommandLineOption passwordStdin(
        QStringLiteral("password-stdin"),
        QStringLiteral("password: read them from the first two lines of standard input."));
    const QCommandLineOption format(
        QStringLiteral("format"),
        QStringLiteral("upload, collect: the file's lines: window (as the window writes them), "
                       "lines (the record and LF) or csv."),
        QStringLiteral("window|lines|csv"), QStringLiteral("window"));
    const QCommandLineOption reader(
        QStringLiteral("reader"),
        QStringLiteral("collect: the reader of this name in the settings file's [readers] "
                       "section; repeatable, as is --port."),
        QStringLiteral("name"));
    const QCommandLineOption all(QStringLiteral("all"), words::allAdaptersHelp());
    const QCommandLineOption byId(QStringLiteral("by-id"), words::byIdHelp(),
                                  QStringLiteral("folder"));
    const QCommandLineOption out(QStringLiteral("out"),
                                 QStringLiteral("collect: the folder the files go to."),
                                 QStringLiteral("folder"));
    const QCommandLineOption clear(
        QStringLiteral("clear"),
        QStringLiteral("collect: erase a reader once all its records are safe on disk and it "
                       "read back the same."));
    const QCommandLineOption noVerify(
        QStringLiteral("no-verify"),
        QStringLiteral("collect --clear: clear after the upload alone, without reading the reader "
                       "through again to compare it with the file first."));
    const QCommandLineOption setClock(
        QStringLiteral("set-clock"),
        QStringLiteral("collect: set each reader's clock from the PC clock afterwards."));
    const QCommandLineOption name(
        QStringLiteral("name"),
        QStringLiteral("collect: the files' names, from {reader}, {id}, {port}, {date} and "
                       "{time}; {reader}-{date}-{time}.csv for csv, else .txt."),
        QStringLiteral("template"));
    const QCommandLineOption skipEmpty(
        QStringLiteral("skip-empty"),
        QStringLiteral("collect: no file for a reader that holds no records."));
    const QCommandLineOption absentOk(
        QStringLiteral("absent-ok"),
        QStringLiteral("collect: a port where no reader answers (an empty cradle) is reported as "
                       "absent, not as a failure."));
    const QCommandLineOption reportFile(
        QStringLiteral("report"),
        QStringLiteral("collect: write the JSON report to this file (replaced whole), and the "
                       "readable report to the terminal; not with --json."),
        QStringLiteral("file"));
    const QCommandLineOption interval(
        QStringLiteral("interval"),
        QStringLiteral("watch: seconds between two polls of the adapters (default 5)."),
        QStringLiteral("seconds"));
    const QCommandLineOption once(
        QStringLiteral("once"),
        QStringLiteral("watch: one round: poll every adapter once, collect the readers that "
                       "answer, and exit."));
    const QCommandLineOption onFailure(
        QStringLiteral("on-failure"),
        QStringLiteral("watch: run this program (an absolute path or a name on PATH; no shell, "
                       "no arguments) with a reader's failure as one JSON object on its standard "
                       "input: when its failures start, after each day they last, and when it is "
                       "next collected."),
        QStringLiteral("program"));
    const QCommandLineOption probe(
        QStringLiteral("probe"),
        QStringLiteral("ports: identify the reader on every USB adapter (sends it the "
                       "identify command)."));
    const QCommandLineOption includeBuiltIn(
        QStringLiteral("include-built-in"),
        QStringLiteral("ports --probe: the built-in ports too."));
    // The shell completion is made from the same options as --help.
    const QList<QCommandLineOption> shown{
        help,           version,  port,         com,           json,     yes,       length,
        stamp,          max,      passwordFile, passwordStdin, format,   reader,    all,
        byId,           out,      clear,        noVerify,      setClock, name,      probe,
        includeBuiltIn, absentOk, reportFile,   interval,      once,     skipEmpty, onFailure};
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
    parser.addPositionalArgument(QStringLiteral("command"), QStringLiteral("What to do."));
    parser.addPositionalArgument(QStringLiteral("file"), QStringLiteral("upload: the file."),
                                 QStringLiteral("[file]"));

    Parsed parsed;
    const bool parsedWell = parser.parse(arguments);
    // The parser gathers the positional arguments even past an error.
    Context context{parsedWell ? parser.isSet(json) : jsonAmong(arguments), std::nullopt};
    if (const QStringList p = parser.positionalArguments(); !p.isEmpty() && findCommand(p[0]))
        context.command = p[0];
    const auto usageError = [&context](const QString& message) {
        return usageErrorIn(context, message);
    };
    if (!parsedWell) {
        parsed.early = usageError(parser.errorText());
        return parsed;
    }
    if (parser.isSet(completionScript)) {
        const auto script =
            completion::script(completionTable(shown), parser.value(completionScript));
        parsed.early =
            script
                ? answer(*script)
                : usageError(QStringLiteral("--completion takes %1").arg(completion::shellNames()));
        return parsed;
    }
    // Names only: no device is opened.
    if (parser.isSet(completionReaders)) {
        parsed.early = answer(QString());
        for (const QString& name : config::readerNames(*config::userSettings()))
            parsed.early.bytes += name.toUtf8() + '\0';
        return parsed;
    }
    if (parser.isSet(help)) {
        parsed.early = answer(ports::helpText(parser) + epilogue());
        return parsed;
    }
    if (parser.isSet(version)) {
        parsed.early = answer(QStringLiteral("%1 %2\n").arg(
            QCoreApplication::applicationName(), QCoreApplication::applicationVersion()));
        return parsed;
    }

    QStringList positional = parser.positionalArguments();
    if (positional.isEmpty()) {
        parsed.early = usageError(QStringLiteral("no command given"));
        return parsed;
    }
    const QString commandName = positional.takeFirst();
    const CommandEntry* command = findCommand(commandName);
    if (!command) {
        parsed.early = usageError(QStringLiteral("unknown command '%1'").arg(commandName));
        return parsed;
    }
    for (const QString& option : parser.optionNames()) {
        if (option != QLatin1String("json") && !allows(*command, option)) {
            parsed.early =
                usageError(QStringLiteral("--%1 does not apply to %2").arg(option, commandName));
            return parsed;
        }
    }
    if (command->takesFile && positional.size() != 1) {
        parsed.early = usageError(
            QStringLiteral("%1 takes one file (- for standard output)").arg(commandName));
        return parsed;
    }
    // An empty name names no file: it is a mistake on the command line, not
    // a file that could not be written.
    if (command->takesFile && positional.first().isEmpty()) {
        parsed.early = usageError(
            QStringLiteral("%1 needs a file name (- for standard output)").arg(commandName));
        return parsed;
    }
    if (!command->takesFile && !positional.isEmpty()) {
        parsed.early = usageError(QStringLiteral("unexpected argument '%1'").arg(positional[0]));
        return parsed;
    }

    Invocation inv;
    inv.command = commandName;
    inv.json = parser.isSet(json);
    inv.yes = parser.isSet(yes);
    if (command->takesFile)
        inv.file = positional.first();
    if (parser.isSet(port) && parser.isSet(com)) {
        parsed.early = usageError(QStringLiteral("give --port or --com, not both"));
        return parsed;
    }
    if (parser.isSet(port)) {
        inv.device = parser.value(port);
        if (inv.device->isEmpty()) {
            parsed.early = usageError(QStringLiteral("--port needs a device"));
            return parsed;
        }
    }
    if (parser.isSet(com)) {
        const QString value = parser.value(com);
        if (value != QLatin1String("1") && value != QLatin1String("2")) {
            parsed.early = usageError(QStringLiteral("--com takes 1 or 2"));
            return parsed;
        }
        inv.com = value.toInt();
    }
    if (commandName == QLatin1String("params")) {
        for (const QCommandLineOption* o : {&length, &stamp, &max}) {
            if (!parser.isSet(*o)) {
                parsed.early = usageError(QStringLiteral("params needs --length, --stamp and "
                                                         "--max"));
                return parsed;
            }
        }
        const QString s = parser.value(stamp);
        if (s != QLatin1String("on") && s != QLatin1String("off")) {
            parsed.early = usageError(QStringLiteral("--stamp takes on or off"));
            return parsed;
        }
        inv.stamp = s == QLatin1String("on");
        inv.length = parser.value(length);
        inv.max = parser.value(max);
        // The window takes an empty box as 0; here it is a slip, and a
        // maximum of 0 would go out to a reader that erases its data.
        if (inv.length.isEmpty()) {
            parsed.early = usageError(QStringLiteral("--length needs a number, 4 to 150"));
            return parsed;
        }
        if (inv.max.isEmpty()) {
            parsed.early = usageError(QStringLiteral("--max needs a number, 0 to 32767"));
            return parsed;
        }
    }
    if (parser.isSet(passwordFile) && parser.isSet(passwordStdin)) {
        parsed.early =
            usageError(QStringLiteral("give --password-file or --password-stdin, not both"));
        return parsed;
    }
    if (parser.isSet(passwordFile) && parser.value(passwordFile).isEmpty()) {
        parsed.early = usageError(QStringLiteral("--password-file needs a file"));
        return parsed;
    }
    inv.passwordFile = parser.value(passwordFile);
    inv.passwordStdin = parser.isSet(passwordStdin);
    inv.format = parser.value(format);
    if (!files::recordFormatNamed(inv.format)) {
        parsed.early = usageError(QStringLiteral("--format takes window, lines or csv"));
        return parsed;
    }
    inv.byIdRoot = parser.value(byId);
    if (parser.isSet(byId) && inv.byIdRoot.isEmpty()) {
        parsed.early = usageError(QStringLiteral("--by-id needs a folder"));
        return parsed;
    }
    inv.probe = parser.isSet(probe);
    inv.includeBuiltIn = parser.isSet(includeBuiltIn);
    if (inv.includeBuiltIn && !inv.probe) {
        parsed.early = usageError(QStringLiteral("--include-built-in goes with --probe"));
        return parsed;
    }
    if (commandName == QLatin1String("watch")) {
        inv.once = parser.isSet(once);
        inv.onFailure = parser.value(onFailure);
        if (parser.isSet(onFailure) && inv.onFailure.isEmpty()) {
            parsed.early = usageError(QStringLiteral("--on-failure needs a program"));
            return parsed;
        }
        if (parser.isSet(interval)) {
            // Whole seconds only: a poll a second is the most a port is
            // asked, and a day the longest a docked reader waits.
            const QString value = parser.value(interval);
            static const QRegularExpression digits(QStringLiteral("^[0-9]{1,6}$"));
            inv.interval = digits.match(value).hasMatch() ? value.toInt() : 0;
            if (inv.interval < 1 || inv.interval > kLongestInterval) {
                parsed.early = usageError(
                    QStringLiteral("--interval takes a whole number of seconds, from 1 to %1")
                        .arg(kLongestInterval));
                return parsed;
            }
        }
    }
    if (commandName == QLatin1String("collect") || commandName == QLatin1String("watch")) {
        inv.devices = parser.values(port);
        inv.device.reset();
        inv.readers = parser.values(reader);
        inv.all = parser.isSet(all);
        inv.outDir = parser.value(out);
        inv.clear = parser.isSet(clear);
        inv.verify = !parser.isSet(noVerify);
        inv.setClock = parser.isSet(setClock);
        inv.skipEmpty = parser.isSet(skipEmpty);
        if (parser.isSet(name))
            inv.nameTemplate = parser.value(name);
        inv.absentOk = parser.isSet(absentOk);
        inv.reportFile = parser.value(reportFile);
        if (parser.isSet(reportFile) && inv.reportFile.isEmpty()) {
            parsed.early = usageError(QStringLiteral("--report needs a file"));
            return parsed;
        }
        // The report is a file to keep: standard output has the readable
        // report, or the JSON with --json.
        if (inv.reportFile == QLatin1String("-")) {
            parsed.early = usageError(
                QStringLiteral("--report takes a file, not - (--json prints the report on "
                               "standard output)"));
            return parsed;
        }
        if (!inv.reportFile.isEmpty() && inv.json) {
            parsed.early = usageError(
                QStringLiteral("give --report FILE or --json, not both: --report writes the JSON "
                               "to FILE and the readable report to standard output"));
            return parsed;
        }
        if (inv.outDir.isEmpty()) {
            parsed.early = usageError(QStringLiteral("%1 needs --out FOLDER").arg(commandName));
            return parsed;
        }
        if (!inv.verify && !inv.clear) {
            parsed.early = usageError(QStringLiteral("--no-verify goes with --clear"));
            return parsed;
        }
        if (inv.devices.isEmpty() && inv.readers.isEmpty() && !inv.all) {
            parsed.early =
                usageError(QStringLiteral("%1 needs --port, --reader or --all").arg(commandName));
            return parsed;
        }
        if (inv.devices.contains(QString())) {
            parsed.early = usageError(QStringLiteral("--port needs a device"));
            return parsed;
        }
        // The files go into --out; a name is a name. Readers that would share
        // one get the next free name each.
        if (inv.nameTemplate &&
            (inv.nameTemplate->isEmpty() || inv.nameTemplate->contains(QLatin1Char('/')))) {
            parsed.early = usageError(QStringLiteral("--name takes a file name (%1), no folder")
                                          .arg(files::knownPlaceholders()));
            return parsed;
        }
        // Anything else in braces would be kept as it is, in every night's
        // file name.
        if (const QString unknown = files::unknownPlaceholder(inv.nameTemplate.value_or(QString()));
            !unknown.isEmpty()) {
            parsed.early =
                usageError(QStringLiteral("--name: unknown placeholder %1; there are %2")
                               .arg(printable(unknown.toUtf8()), files::knownPlaceholders()));
            return parsed;
        }
    }
    parsed.invocation = inv;
    return parsed;
}

Parsed parseArguments(int argc, const char* const argv[]) {
    QStringList arguments;
    int undecodable = 0;
    for (int i = 0; i < argc; ++i) {
        const QByteArray raw(argv[i]);
        const QString text = QString::fromLocal8Bit(raw);
        if (i > 0 && undecodable == 0 && text.toLocal8Bit() != raw)
            undecodable = i;
        arguments << text;
    }
    Parsed parsed = parseArguments(arguments);
    if (undecodable == 0)
        return parsed;
    Context context{jsonAmong(arguments), std::nullopt};
    if (parsed.invocation) {
        context.command = parsed.invocation->command;
    } else if (parsed.early.exitCode == Usage) {
        context.json = parsed.early.json;
        context.command = parsed.early.command;
    }
    parsed.invocation.reset();
    parsed.early = usageErrorIn(
        context, QStringLiteral("argument %1 (%2) is not text in the locale's encoding")
                     .arg(QString::number(undecodable), printable(QByteArray(argv[undecodable]))));
    return parsed;
}

EarlyExit usageRefusal(const Invocation& invocation, const QString& message) {
    EarlyExit e;
    e.text = QStringLiteral("quar-zt-cli: %1\n").arg(message);
    e.exitCode = Usage;
    e.json = invocation.json;
    e.command = invocation.command;
    e.message = message;
    return e;
}

} // namespace cli
