// quar-zt-cli's arguments and settings: usage errors refused before any port
// is opened, arguments that are no text in the locale's encoding, the
// password file's kind, and the settings file --com follows.

#include "cli_process.h"
#include "cli_records.h"
#include "line_text.h"
#include "scratch_pty.h"
#include "sim_reader.h"

#include <QFile>
#include <QJsonObject>
#include <QTest>

using namespace std::chrono_literals;

namespace {

// The one-line object of a run refused for its usage.
QJsonObject usageObject(const QString& command, const QString& message) {
    // With no known command the value is null, not an empty string, and so is the port, as none
    // was opened. The tests compare the whole object, so a key too many or missing fails them as
    // well.
    return {{QStringLiteral("command"), command.isEmpty() ? QJsonValue() : QJsonValue(command)},
            {QStringLiteral("port"), QJsonValue()},
            {QStringLiteral("status"), QStringLiteral("usage")},
            {QStringLiteral("exit"), 2},
            {QStringLiteral("message"), message},
            {QStringLiteral("detail"), QString()}};
}

} // namespace

// Most tests here run the program against a simulated reader on a pseudo-terminal and judge it by
// three things: the exit code, the exact output, and what the reader received. Where a test loops
// over asJson, the same row is run in plain form and again with --json, each time with a fresh
// Cli.
class CliArgumentsTest : public QObject {
    Q_OBJECT
private slots:
    // The password file is a plain file or a pipe: anything else is refused
    // without being read (a terminal's read would wait for ever), and
    // nothing reaches the reader.
    void passwordFileRefused_data() {
        QTest::addColumn<QString>("file"); // %pty: a terminal of the test's own
        QTest::newRow("device") << "/dev/null";
        QTest::newRow("folder") << "config";
        QTest::newRow("terminal") << "%pty";
    }

    void passwordFileRefused() {
        QFETCH(QString, file);
        sim::SimReader sim;
        quick(sim);
        const ScratchPty terminal;
        // An empty path would turn the terminal row into a test of an empty file name.
        QVERIFY(!terminal.path().isEmpty());
        // The terminal's path is only known once it is open, so the row carries a placeholder for
        // it; the other rows have none and pass unchanged.
        file.replace(QStringLiteral("%pty"), terminal.path());
        Cli cli;
        // The folder row names this by its relative path. It has to exist, or the run would fail
        // for a missing file and not for the file's kind.
        QVERIFY(QDir().mkpath(cli.path(QStringLiteral("config"))));
        // A working reader is named as the port on purpose: only then does its having received
        // nothing, checked at the end, show that the refusal came first.
        const CliRun run = cli.run({"password", "--password-file", file, "--json", "--port",
                                    QString::fromStdString(sim.portName())});
        QCOMPARE(run.exitCode, 2);
        const QJsonObject got = jsonOf(run.out);
        QCOMPARE(got.value(QStringLiteral("status")).toString(), QStringLiteral("usage"));
        QCOMPARE(got.value(QStringLiteral("message")).toString(),
                 QStringLiteral("cannot read %1: not a regular file or a pipe").arg(file));
        QVERIFY(sim.received().empty());
    }

    // Mistakes on the command line: refused before any port is opened, the
    // usage text on standard error, or with --json (wherever it stands,
    // even where the parser gave up) one object on standard output.
    void usageErrors_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<bool>("withPort");   // --port <a reader's pty> added: it gets nothing
        QTest::addColumn<QString>("command"); // "" for null
        QTest::addColumn<QString>("message");
        // An unknown word is quoted in the message but not reported as the command, which stays
        // null.
        QTest::newRow("unknown command") << QStringList{"bogus"} << false << ""
                                         << "unknown command 'bogus'";
        QTest::newRow("no command") << QStringList{} << false << ""
                                    << "no command given";
        QTest::newRow("unknown option") << QStringList{"identify", "--bogus"} << true << "identify"
                                        << "Unknown option 'bogus'.";
        // No port may be added to this row: the option stands last, and whatever followed would be
        // taken as its value.
        QTest::newRow("missing argument")
            << QStringList{"identify", "--port"} << false << "identify"
            << "Missing value after '--port'.";
        // Differs from the row above: a value was given here, but an empty one, and it gets a
        // message of its own.
        QTest::newRow("--port empty") << QStringList{"identify", "--port="} << false << "identify"
                                      << "--port needs a device";
        QTest::newRow("--com 3") << QStringList{"identify", "--com", "3"} << false << "identify"
                                 << "--com takes 1 or 2";
        // The clash of the two options is reported, not the missing device: the path is not tried.
        QTest::newRow("--port with --com")
            << QStringList{"clock", "--com", "1", "--port", "/nonexistent/tty"} << false << "clock"
            << "give --port or --com, not both";
        // The option and its value would be good for params; it is refused only because identify
        // does not take it, not silently ignored.
        QTest::newRow("option of another command")
            << QStringList{"identify", "--length", "40"} << true << "identify"
            << "--length does not apply to identify";
        // Confirming with --yes does not stand in for the values: all three have to be given.
        QTest::newRow("params without its options")
            << QStringList{"params", "--yes"} << true << "params"
            << "params needs --length, --stamp and --max";
        QTest::newRow("params, empty --length")
            << QStringList{"params", "--length", "", "--stamp", "on", "--max", "10", "--yes"}
            << true << "params"
            << "--length needs a number, 4 to 150";
        // 0 lies within the range, so an empty text read as the number 0 would pass as a valid
        // setting; it has to be refused as no number.
        QTest::newRow("params, empty --max")
            << QStringList{"params", "--length", "40", "--stamp", "on", "--max", "", "--yes"}
            << true << "params"
            << "--max needs a number, 0 to 32767";
        QTest::newRow("upload without a file") << QStringList{"upload"} << true << "upload"
                                               << "upload takes one file (- for standard output)";
        QTest::newRow("stray argument") << QStringList{"clock", "extra"} << true << "clock"
                                        << "unexpected argument 'extra'";
    }

    void usageErrors() {
        QFETCH(QStringList, args);
        QFETCH(bool, withPort);
        QFETCH(QString, command);
        QFETCH(QString, message);
        for (const bool asJson : {false, true}) {
            // A new reader for each pass, so that what it received can only come from this run.
            sim::SimReader sim;
            quick(sim);
            QStringList a = args;
            if (withPort)
                a << QStringLiteral("--port") << QString::fromStdString(sim.portName());
            // First: after an option that takes a value it would be that value.
            if (asJson)
                a.prepend(QStringLiteral("--json"));
            Cli cli;
            const CliRun run = cli.run(a);
            // The arguments and both outputs go with a failed check, since a wrong exit code alone
            // would not show what the program did.
            const QString context = a.join(QLatin1Char(' ')) + QStringLiteral("\nstdout: ") +
                                    QString::fromUtf8(run.out) + QStringLiteral("\nstderr: ") +
                                    QString::fromUtf8(run.err);
            QVERIFY2(run.exitCode == 2, qPrintable(context));
            if (asJson) {
                // Ends in a newline and holds just one: exactly one line, which a script can read
                // as one record.
                QVERIFY2(run.out.endsWith('\n') && run.out.count('\n') == 1, qPrintable(context));
                QCOMPARE(jsonOf(run.out), usageObject(command, message));
                // The message goes to one stream only: with --json standard error stays empty,
                // without it standard output does.
                QCOMPARE(run.err, QByteArray());
            } else {
                QCOMPARE(run.out, QByteArray());
                QCOMPARE(
                    QString::fromUtf8(run.err),
                    QStringLiteral("quar-zt-cli: %1\nTry 'quar-zt-cli --help'.\n").arg(message));
            }
            // Tells something only in the rows with withPort, where the program was given this
            // reader's port; in the others it was never named.
            QVERIFY2(sim.received().empty(), qPrintable(printable(sim.received())));
        }
    }

    // An argument whose bytes are no text in the locale's encoding is
    // refused, naming it, rather than read as another name.
    void argumentNotInTheLocalesEncoding_data() {
        // The shell's printf makes the odd byte, which text held in a QString could not carry as
        // it is. Octal 351 is hex e9, a byte that cannot stand alone before ".txt" in UTF-8, and
        // the message shows it as \xe9.
        QTest::addColumn<QString>("script"); // shell words; $1: a reader's pty
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("message");
        QTest::newRow("upload file") << "upload \"$(printf 'caf\\351.txt')\" --port \"$1\""
                                     << "upload"
                                     << "argument 2 (caf\\xe9.txt) is not text in the locale's "
                                        "encoding";
        // Counted after the program's name: identify is argument 1, --port 2 and the device 3. The
        // readable part of the path is shown as it is, with the stray byte 377 octal as \xff.
        QTest::newRow("device") << "identify --port \"$1$(printf '\\377')\""
                                << "identify"
                                << "argument 3 (%pty\\xff) is not text in the locale's encoding";
    }

    void argumentNotInTheLocalesEncoding() {
        QFETCH(QString, script);
        QFETCH(QString, command);
        QFETCH(QString, message);
        for (const bool asJson : {false, true}) {
            sim::SimReader sim;
            quick(sim);
            const QString pty = QString::fromStdString(sim.portName());
            // Replaced in a copy: the second pass has another reader on another terminal and needs
            // the placeholder still in place.
            const QString expected = QString(message).replace(QStringLiteral("%pty"), pty);
            Cli cli;
            const CliRun run =
                cli.runShell(script + (asJson ? QStringLiteral(" --json") : QString()), pty);
            QVERIFY2(run.exitCode == 2, run.err.constData());
            if (asJson)
                QCOMPARE(jsonOf(run.out), usageObject(command, expected));
            else
                QCOMPARE(
                    QString::fromUtf8(run.err),
                    QStringLiteral("quar-zt-cli: %1\nTry 'quar-zt-cli --help'.\n").arg(expected));
            QVERIFY(sim.received().empty());
            // No file may be left behind either: an upload that went on would have made one under
            // a misread name.
            QCOMPARE(QDir(cli.path(QString())).entryList(QDir::Files), QStringList());
        }
    }

    // A settings file that cannot say which device --com means refuses the
    // run, naming the file and why, and never falls back to the built-in
    // port. Each run is `clear` without --yes and without a terminal, which
    // stops before any port is opened: the port it would have used shows in
    // the report, and no fault here can reach a real port.
    void unusableSettingsFile_data() {
        QTest::addColumn<QByteArray>("contents"); // <folder>, <unreadable>: no file of text
        QTest::addColumn<int>("com");
        QTest::addColumn<QString>("reason"); // "" when the file is used
        QTest::addColumn<QString>("port");   // the device reported when it is used
        // The first two contents are markers, which the test turns into a folder and into a file
        // without read permission.
        QTest::newRow("a folder") << QByteArray("<folder>") << 1 << "it is a folder, not a file"
                                  << "";
        QTest::newRow("unreadable")
            << QByteArray("<unreadable>") << 1 << "it cannot be read: Permission denied"
            << "";
        // The length is given because the bytes include zeros, at which a plain C string would
        // end. The literal is split after \x7f since the E that follows is a hex digit and would
        // be read into the escape. A valid [ports] section comes after the binary bytes, so
        // skipping them to find a device would be noticed.
        QTest::newRow("binary") << QByteArray("\x7f"
                                              "ELF\x02\x01\x01\0\0\0\n[ports]\n"
                                              "com1=/nonexistent/tty\n",
                                              41)
                                << 1 << "it holds binary data, not text"
                                << "";
        // A lone e9 byte, é in Latin-1 but incomplete in UTF-8. The file is refused, since a
        // decoder's substitute character would name another device.
        QTest::newRow("not UTF-8") << QByteArray("[ports]\ncom1=/nonexistent/tty\xe9\n") << 1
                                   << "it holds bytes that are not UTF-8 text"
                                   << "";
        // The same letter as in the row above, now as the two bytes c3 a9. The mark in front must
        // not become part of the section's name, or com1 would not be found.
        QTest::newRow("UTF-8 with a byte-order mark")
            << QByteArray("\xef\xbb\xbf[ports]\ncom1=/nonexistent/tty\xc3\xa9\n") << 1 << ""
            << QStringLiteral("/nonexistent/tty\u00e9");
        // 18 bytes: the two-byte mark, then "[ports]" and a newline as 8 characters of two bytes
        // each. Half of those are zeros, as in the binary row, yet the file has to be named as
        // UTF-16 so that the user learns how to save it.
        QTest::newRow("UTF-16")
            << QByteArray("\xff\xfe[\0p\0o\0r\0t\0s\0]\0\n\0", 18) << 1
            << "it is saved as UTF-16 (\"Unicode\") text; save it as UTF-8 (in Notepad: Save "
               "As, Encoding UTF-8)"
            << "";
        // Lines count from 1, and the second lacks its equals sign.
        QTest::newRow("no INI") << QByteArray("[ports]\ncom1 /nonexistent/tty\n") << 1
                                << "line 2 is none of key=value, [section] or ; comment"
                                << "";
        // QSettings splits an unquoted value at its commas, so this comes back as a list of two;
        // taking its first item would open a device the file does not name.
        QTest::newRow("a list")
            << QByteArray("[ports]\ncom1=/nonexistent/tty,x\n") << 1
            << "com1 holds a list (/nonexistent/tty, x), not one device path; put a path "
               "with a comma in double quotes"
            << "";
        // The @ByteArray(...) form is how QSettings writes a byte array; read back, the value is
        // not a string, though its bytes look like a path.
        QTest::newRow("a byte array") << QByteArray("[ports]\ncom2=@ByteArray(/nonexistent/tty)\n")
                                      << 2 << "com2 holds no device path"
                                      << "";
        QTest::newRow("quoted path with a comma")
            << QByteArray("[ports]\ncom1=\"/nonexistent/a,b\"\n") << 1 << ""
            << "/nonexistent/a,b";
        // Only the choice asked for has to be usable: com1 is a list here, and a run with --com 2
        // still goes ahead.
        QTest::newRow("a list for the other port")
            << QByteArray("[ports]\ncom1=/nonexistent/a,b\ncom2=/nonexistent/tty2\n") << 2 << ""
            << "/nonexistent/tty2";
    }

    void unusableSettingsFile() {
        QFETCH(QByteArray, contents);
        QFETCH(int, com);
        QFETCH(QString, reason);
        QFETCH(QString, port);
        for (const bool asJson : {false, true}) {
            Cli cli;
            const QString file = cli.settingsFile();
            // Cuts off the part after the last slash: the folder has to exist before the file can
            // be written into it.
            QVERIFY(QDir().mkpath(file.section(QLatin1Char('/'), 0, -2)));
            if (contents == "<folder>") {
                QVERIFY(QDir().mkpath(file));
            } else {
                QFile f(file);
                QVERIFY(f.open(QIODevice::WriteOnly));
                // The unreadable file has good contents, so its permissions are the only thing
                // left to refuse it for.
                f.write(contents == "<unreadable>" ? QByteArray("[ports]\ncom1=/nonexistent/tty\n")
                                                   : contents);
                f.close();
                if (contents == "<unreadable>") {
                    QVERIFY(f.setPermissions(QFileDevice::WriteOwner));
                    // The superuser can open the file all the same; the refusal cannot be brought
                    // about then, and the row is skipped instead of failing.
                    if (f.open(QIODevice::ReadOnly))
                        QSKIP("the superuser reads any file");
                }
            }
            QStringList args{"clear", "--com", QString::number(com)};
            if (asJson)
                args << QStringLiteral("--json");
            const CliRun run = cli.run(args);
            const QString context = QString::fromUtf8(run.out + run.err);
            QVERIFY2(run.exitCode == 2, qPrintable(context));
            // The three values go in with one call, so a percent sign followed by a digit in a
            // path or a reason is not taken for a place to fill.
            const QString refusal =
                QStringLiteral("cannot use the settings file %1 for --com %2: %3")
                    .arg(file, QString::number(com), reason);
            if (asJson) {
                const QJsonObject got = jsonOf(run.out);
                QCOMPARE(got.value(QStringLiteral("status")).toString(), QStringLiteral("usage"));
                QCOMPARE(got.value(QStringLiteral("command")).toString(), QStringLiteral("clear"));
                // The exit code is 2 whether the file was used or not, so the report has to tell
                // them apart: a used file shows its port and a message asking for --yes.
                if (reason.isEmpty()) {
                    QCOMPARE(got.value(QStringLiteral("port")).toString(), port);
                    QVERIFY2(got.value(QStringLiteral("message")).toString().contains("--yes"),
                             qPrintable(context));
                } else {
                    // Compared whole, with a null port: neither the file's device nor a built-in
                    // one may appear beside the refusal.
                    QCOMPARE(got, usageObject(QStringLiteral("clear"), refusal));
                }
            } else if (reason.isEmpty()) {
                QVERIFY2(run.err.contains("--yes"), qPrintable(context));
            } else {
                // Only the message, without the "Try 'quar-zt-cli --help'" line the mistakes on
                // the command line get.
                QCOMPARE(QString::fromUtf8(run.err),
                         QStringLiteral("quar-zt-cli: %1\n").arg(refusal));
                QCOMPARE(run.out, QByteArray());
            }
        }
    }

    // --com opens the device the settings file remembers for that choice,
    // and only that one.
    void comFollowsTheSettingsFile_data() {
        QTest::addColumn<int>("com");
        QTest::newRow("--com 1") << 1;
        QTest::newRow("--com 2") << 2;
    }

    void comFollowsTheSettingsFile() {
        QFETCH(int, com);
        // Both readers are live and both are in the file, so a run that took the wrong entry would
        // still succeed and show only by which reader got the frames.
        sim::SimReader first;
        sim::SimReader second;
        quick(first);
        quick(second);
        Cli cli;
        QVERIFY(QDir().mkpath(cli.settingsFile().section(QLatin1Char('/'), 0, -2)));
        QFile f(cli.settingsFile());
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("[ports]\ncom1=" + QByteArray::fromStdString(first.portName()) +
                "\ncom2=" + QByteArray::fromStdString(second.portName()) + '\n');
        f.close();
        const sim::SimReader& chosen = com == 1 ? first : second;
        const sim::SimReader& other = com == 1 ? second : first;
        const CliRun run = cli.run({"identify", "--com", QString::number(com), "--json"});
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(jsonOf(run.out).value(QStringLiteral("port")).toString(),
                 QString::fromStdString(chosen.portName()));
        // Polled for up to ten seconds, since the reader's record may lag behind the end of the
        // run. The doubled backslashes stand for a visible \r in the printed frames, not for the
        // character itself.
        QTRY_COMPARE_WITH_TIMEOUT(framesOf(chosen), QStringLiteral("V\\r V\\r p\\r"), 10000);
        QVERIFY2(other.received().empty(), qPrintable(framesOf(other)));
    }

    // Without a port: one message, with the way out as its detail line
    // (the JSON's detail: the commands table).
    void noPortOneMessage() {
        // No settings file is written and neither --port nor --com is given, so the run has no
        // device to turn to.
        Cli cli;
        const CliRun run = cli.run({"identify"});
        QCOMPARE(run.exitCode, 2);
        QCOMPARE(run.out, QByteArray());
        // The whole output is compared: the message and its detail stand alone, without the
        // program's name in front or the hint at --help that other usage errors have.
        QCOMPARE(run.err, QByteArray("you must select a comm port\n"
                                     "give --port DEVICE or --com 1|2\n"));
    }

    // Help names the program, not the path it was started by.
    void helpNamesTheProgram() {
        Cli cli;
        const CliRun run = cli.run({"--help"});
        QCOMPARE(run.exitCode, 0);
        // The name has to follow "Usage: " directly, so a help text that showed the path the
        // program was started by would fail. A failure prints just the first 100 bytes.
        QVERIFY2(run.out.startsWith("Usage: quar-zt-cli [options]"), run.out.left(100).constData());
    }
};

QTEST_GUILESS_MAIN(CliArgumentsTest)
#include "cli_arguments_test.moc"
