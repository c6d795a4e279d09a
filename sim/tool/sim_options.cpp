/*
 * Turns the command line into Options, or into an exit code whose message has already been
 * printed. parseOptions() declares the options, lets Qt split the arguments, answers the requests
 * that only print, and then checks the values one by one, stopping at the first problem. The
 * checking helpers return the problem as text, or nothing when all is well; refused() prints it
 * and sets exit code 2, while printed() sets 0, or 1 when the output fails. Folders are looked up
 * here, but nothing is created or opened for the run.
 */
#include "sim_options.h"

#include "completion_table.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>

namespace simtool {

namespace {

// The record pattern told here is the one recordText() builds, and the numbers and defaults of the
// options are shown below it; a change there needs one here.
const char kDescription[] =
    "Serves simulated ZT SERIES readers on pseudo-terminals, for trying\n"
    "quar-zt-cli and scripts without hardware. Prints one device per line on\n"
    "standard output and closes it, then serves until SIGTERM, SIGINT or SIGHUP.\n"
    "Record N of reader R reads \"RNN NNNNNN \" and filler letters, cut or\n"
    "filled to the record length. It opens none of the machine's serial devices.";

// A mistake: one line on standard error.
Parsed refused(const QString& reason) {
    std::fprintf(stderr, "quar-zt-sim: %s\n", qPrintable(reason));
    Parsed p;
    p.exit = 2;
    return p;
}

// Help, the version, a completion script: on standard output, whole, or the
// run fails (a script written to a full disk is not taken as made).
Parsed printed(const QString& text) {
    const QByteArray bytes = text.toUtf8();
    Parsed p;
    p.exit = 0;
    // fwrite() may only fill the buffer, so a full disk can show up first at the flush; both
    // results count.
    if (std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout) != size_t(bytes.size()) ||
        std::fflush(stdout) != 0) {
        std::fprintf(stderr, "quar-zt-sim: cannot write to standard output: %s\n",
                     std::strerror(errno));
        // Code 1 keeps a failed write apart from a mistake on the command line, which is 2.
        p.exit = 1;
    }
    return p;
}

// Decimal digits only (a sign where allowed): toLongLong would also take
// spaces around the number.
std::optional<long long> wholeNumber(const QString& text, bool signedNumber, long long low,
                                     long long high) {
    static const QRegularExpression unsignedDigits(QStringLiteral("^[0-9]+$"));
    static const QRegularExpression signedDigits(QStringLiteral("^[+-]?[0-9]+$"));
    if (!(signedNumber ? signedDigits : unsignedDigits).match(text).hasMatch())
        return std::nullopt;
    // Digits alone do not make a number that fits: 99999999999999999999 passes the pattern but
    // overflows long long, which clears ok, and is refused like any value outside low to high.
    bool ok = false;
    const long long v = text.toLongLong(&ok);
    if (!ok || v < low || v > high)
        return std::nullopt;
    return v;
}

// What is wrong with a password the reader should keep, if anything.
std::optional<QString> passwordProblem(const QString& password) {
    // Checked before the length: once every character is ASCII, size() is also the number of
    // bytes, which the padding to five in parseOptions() relies on.
    for (const QChar c : password) {
        if (c.unicode() < 0x20 || c.unicode() > 0x7e)
            return QStringLiteral("--protected takes printable ASCII characters only (letters, "
                                  "digits, spaces, punctuation)");
    }
    if (password.size() > 5)
        return QStringLiteral("--protected takes at most five characters, not %1")
            .arg(password.size());
    // Catches a password with no characters as well, since nothing is left of it after trimming
    // either.
    if (password.trimmed().isEmpty())
        return QStringLiteral(
            "--protected needs a character other than a space: five spaces mean no password");
    return std::nullopt;
}

std::optional<QString> folderProblem(const QString& folder) {
    if (folder.isEmpty())
        return QStringLiteral("--links needs a folder");
    // stat() follows links, so a link that leads to a folder is accepted as one.
    struct stat st {};
    if (::stat(QFile::encodeName(folder).constData(), &st) != 0)
        return QStringLiteral("--links %1: %2")
            .arg(folder, QString::fromLocal8Bit(std::strerror(errno)));
    if (!S_ISDIR(st.st_mode))
        return QStringLiteral("--links %1: not a folder").arg(folder);
    return std::nullopt;
}

// The file may be missing (no reader docked) but not its folder, which is
// watched for it.
std::optional<QString> cradleFileProblem(const QString& file) {
    if (file.isEmpty())
        return QStringLiteral("--cradles needs a file");
    const QFileInfo info(file);
    // False for a missing file, which therefore goes on to the check of its folder.
    if (info.isDir())
        return QStringLiteral("--cradles %1: a folder, not a file").arg(file);
    // A relative name is taken from the working directory: run/list started in /tmp gives
    // /tmp/run, and a bare list gives /tmp.
    const QString folder = info.absolutePath();
    struct stat st {};
    if (::stat(QFile::encodeName(folder).constData(), &st) != 0)
        return QStringLiteral("--cradles %1: %2")
            .arg(file, QString::fromLocal8Bit(std::strerror(errno)));
    if (!S_ISDIR(st.st_mode))
        return QStringLiteral("--cradles %1: %2 is not a folder").arg(file, folder);
    return std::nullopt;
}

// The usage line names the program, not the path it was started by.
QString helpText(const QCommandLineParser& parser) {
    QString text = parser.helpText();
    // Qt puts the first argument in the usage line as it was typed. When the text does not begin
    // that way, for example because it is translated, it is left alone.
    const QString startedAs = QStringLiteral("Usage: ") + QCoreApplication::arguments().value(0);
    if (text.startsWith(startedAs))
        text.replace(0, startedAs.size(), QStringLiteral("Usage: quar-zt-sim"));
    return text;
}

} // namespace

// The order of the steps decides what wins when several things are asked for or wrong at once, so
// moving one changes what the user sees.
Parsed parseOptions(const QStringList& arguments) {
    QCommandLineParser parser;
    parser.setApplicationDescription(QString::fromLatin1(kDescription));
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                  QStringLiteral("Show this help and exit."));
    const QCommandLineOption version({QStringLiteral("v"), QStringLiteral("version")},
                                     QStringLiteral("Show the version and exit."));
    // The defaults in these texts are typed by hand and must agree with the initial values in
    // Options, which n, k and l start from further down.
    const QCommandLineOption readers(
        QStringLiteral("readers"),
        QStringLiteral("Serve this many readers, 1 to %1 (default 1).").arg(kMaxReaders),
        QStringLiteral("n"));
    const QCommandLineOption records(
        QStringLiteral("records"),
        QStringLiteral("Records each reader holds, 0 to %1 (default 25).").arg(kMaxRecords),
        QStringLiteral("k"));
    const QCommandLineOption recordLength(
        QStringLiteral("record-length"),
        QStringLiteral("Characters in every record, 1 to %1 (default 40).").arg(kMaxRecordLength),
        QStringLiteral("l"));
    const QCommandLineOption protectedOption(
        QStringLiteral("protected"),
        QStringLiteral("Protect every reader with this password: one to five printable ASCII "
                       "characters."),
        QStringLiteral("password"));
    const QCommandLineOption links(
        QStringLiteral("links"),
        QStringLiteral("Make a link to each reader in this existing folder, named as under "
                       "/dev/serial/by-id/, and print the links instead of the devices."),
        QStringLiteral("folder"));
    const QCommandLineOption clockOffset(
        QStringLiteral("clock-offset"),
        QStringLiteral("Run the readers' clocks this far ahead of the PC clock; negative: "
                       "behind."),
        QStringLiteral("seconds"));
    const QCommandLineOption unpaced(
        QStringLiteral("unpaced"),
        QStringLiteral("Send every answer whole, 10 ms after its command, instead of at the "
                       "pace of a 9600-baud line."));
    // The 240 in this text is repeated as the upper bound in the call of number() for this option;
    // change both together.
    const QCommandLineOption replyGap(
        QStringLiteral("reply-gap"),
        QStringLiteral("Pause this long after the first character of every record reply: a "
                       "slow reader, for measuring the wait (up to 240 ms, under the "
                       "utility's 250 ms per character)."),
        QStringLiteral("ms"));
    const QCommandLineOption log(
        QStringLiteral("log"),
        QStringLiteral("Append every command the readers receive to this file as it comes "
                       "(the reader's device, then the command with \\r for CR), and at the "
                       "end a line per reader with its line's use."),
        QStringLiteral("file"));
    const QCommandLineOption cradles(
        QStringLiteral("cradles"),
        QStringLiteral("Only the readers whose numbers this file lists (such as 1,3) are in their "
                       "cradles, none when it is missing or empty; read again whenever it "
                       "changes, taking readers out and putting them back. Without it every "
                       "reader is docked."),
        QStringLiteral("file"));
    // The shell completion is made from the same options as --help.
    const QList<QCommandLineOption> shown{help,         version,         readers, records,
                                          recordLength, protectedOption, links,   clockOffset,
                                          unpaced,      replyGap,        log,     cradles};
    // Kept out of `shown`, so the generated script does not offer it, just as the help does not.
    QCommandLineOption completionScript(
        QStringLiteral("completion"), QStringLiteral("Print the completion script for this shell."),
        QStringLiteral("shell"));
    completionScript.setFlags(QCommandLineOption::HiddenFromHelp);
    parser.addOptions(shown);
    parser.addOption(completionScript);

    // parse() only reports, where process() would print its own message and end the program with
    // its own exit code; this way errors go through refused().
    if (!parser.parse(arguments))
        return refused(parser.errorText());
    // Comes before the checks below, so a repeated option or a bad value beside --completion is
    // not looked at; an unknown option has already failed in parse().
    if (parser.isSet(completionScript)) {
        const completion::Program program{
            QStringLiteral("quar-zt-sim"), completion::optionsFrom(shown), {}, {}};
        const auto script = completion::script(program, parser.value(completionScript));
        if (!script)
            return refused(QStringLiteral("--completion takes %1").arg(completion::shellNames()));
        return printed(*script);
    }
    // The last of two values is not silently the one meant.
    QStringList given;
    // optionNames() holds a name once for each time it was given, so --readers 2 --readers 3
    // yields readers twice and the second is refused here. parser.value() would simply return the
    // 3.
    for (const QString& name : parser.optionNames()) {
        if (given.contains(name))
            return refused(
                QStringLiteral("%1%2 is given twice")
                    .arg(name.size() == 1 ? QStringLiteral("-") : QStringLiteral("--"), name));
        given << name;
    }
    if (!parser.positionalArguments().isEmpty())
        return refused(QStringLiteral("unexpected argument '%1'")
                           .arg(parser.positionalArguments().constFirst()));
    // Help and version come after the checks for repeats and stray arguments but before any value
    // is read: --help extra is refused, while --help --readers 0 prints the help.
    if (parser.isSet(help)) {
        return printed(helpText(parser));
    }
    if (parser.isSet(version)) {
        return printed(
            QStringLiteral("quar-zt-sim %1\n").arg(QCoreApplication::applicationVersion()));
    }

    // exit stays unset from here on unless a check refuses, and that is how main() knows to go on.
    Parsed parsed;
    Options& o = parsed.options;
    // Leaves `out` untouched when the option is absent, so the default already in it stands. A
    // sign is allowed only where the range goes below zero: --clock-offset +3 is taken, --readers
    // +3 is not.
    const auto number = [&parser](const QCommandLineOption& option, long long low, long long high,
                                  long long& out) -> std::optional<QString> {
        if (!parser.isSet(option))
            return std::nullopt;
        const QString text = parser.value(option);
        if (const auto v = wholeNumber(text, low < 0, low, high)) {
            out = *v;
            return std::nullopt;
        }
        // The user's text goes in last, so a %1 typed in it is not mistaken for a placeholder by a
        // later arg().
        return QStringLiteral("--%1 takes a whole number from %2 to %3, not '%4'")
            .arg(option.names().constFirst())
            .arg(low)
            .arg(high)
            .arg(text);
    };
    long long n = o.readers;
    long long k = o.records;
    long long l = o.recordLength;
    long long seconds = 0;
    long long gap = 0;
    // The whole list is built before the loop starts, so all five calls run, left to right, and
    // fill their variables. The loop then reports the first problem in that order: with --readers
    // 0 --records x only the readers are named.
    for (const auto& problem :
         {number(readers, 1, kMaxReaders, n), number(records, 0, kMaxRecords, k),
          number(recordLength, 1, kMaxRecordLength, l),
          number(clockOffset, -kMaxClockOffset, kMaxClockOffset, seconds),
          number(replyGap, 0, 240, gap)}) {
        if (problem)
            return refused(*problem);
    }
    // Narrowed only after the range checks. Converted earlier, 4294967297 would wrap to 1 in a
    // 32-bit int and pass as one reader.
    o.readers = static_cast<int>(n);
    o.records = static_cast<int>(k);
    o.recordLength = static_cast<int>(l);
    o.clockOffset = std::chrono::seconds(seconds);

    if (parser.isSet(protectedOption)) {
        const QString password = parser.value(protectedOption);
        if (const auto problem = passwordProblem(password))
            return refused(*problem);
        // Pads with spaces to exactly five characters: "ab" becomes seven characters with the five
        // spaces added, then is cut to "ab" and three spaces. A password of five comes out
        // unchanged.
        o.password = (password.toStdString() + "     ").substr(0, 5);
    }
    if (parser.isSet(links)) {
        const QString folder = parser.value(links);
        if (const auto problem = folderProblem(folder))
            return refused(*problem);
        // Kept as typed; DeviceLinks makes it absolute when it is built.
        o.linkFolder = folder;
    }
    o.paced = !parser.isSet(unpaced);
    o.replyGap = std::chrono::milliseconds(gap);
    if (parser.isSet(log)) {
        o.logFile = parser.value(log);
        // Only a missing name is refused here; whether the file can be written shows when main()
        // opens the log, and that ends with code 1.
        if (o.logFile->isEmpty())
            return refused(QStringLiteral("--log needs a file"));
    }
    if (parser.isSet(cradles)) {
        const QString file = parser.value(cradles);
        if (const auto problem = cradleFileProblem(file))
            return refused(*problem);
        // absoluteFilePath() does not need the file to exist, which matters because a missing one
        // is allowed; canonicalFilePath() would return an empty path for it.
        o.cradleFile = QFileInfo(file).absoluteFilePath();
    }
    return parsed;
}

} // namespace simtool
