// quar-zt-cli's commands as a process against simulated readers: what each
// prints, reports as JSON, exits with and sends; the records alone on
// standard output; the port list; destructive commands without a terminal.

#include "cli_process.h"
#include "cli_records.h"
#include "line_text.h"
#include "messages.h"
#include "sim_reader.h"

#include <QDateTime>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTest>

using namespace std::chrono_literals;

namespace {

enum class Reader {
    Plain,
    Protected,
    Silent,
    CutsSecondIdentification,
    OddReplies,
    ClockSilent,
    NoPasswordFacility,
    // Protected, and its read-back after the password command says NO: an
    // answer no reader gives after a new password.
    ProtectedReadsNo,
};

// Control characters, a NUL, a backslash and bytes beyond ASCII in the
// reader's identification and clock.
const std::string kOddIdentification("QUAR ZT SERIES  1 \0A\x1b[2J\\\xe9\x7f", 27);
const std::string kOddClockReply("2603\x1b\\190409\r");

} // namespace

Q_DECLARE_METATYPE(Reader)

class CliCommandsTest : public QObject {
    Q_OBJECT
private slots:
    // Each command once for a person and once with --json, on a fresh
    // reader each time: exit code, standard output, the message, the JSON
    // fields and the exact frames the reader received.
    void commands_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<bool>("withPort"); // --port <the reader's pty> added
        QTest::addColumn<Reader>("reader");
        QTest::addColumn<QByteArray>("input"); // standard input, also written to pw.txt
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("out");  // pattern for the whole of standard output
        QTest::addColumn<QString>("json"); // fields the JSON object must hold
        QTest::addColumn<QString>("frames");
        QTest::addColumn<QByteArray>("file"); // what out.txt must hold; null: no file

        const QByteArray none;
        const QString ident = QStringLiteral("QUAR ZT SERIES  1 V2.10");
        const QString clock = QStringLiteral(R"(\d\d/\d\d/\d{4}  \d\d:\d\d:\d\d)");
        QTest::newRow("identify") << QStringList{"identify"} << true << Reader::Plain << none << 0
                                  << QStringLiteral("Identification: %1\nPassword protected: NO\n"
                                                    "Password facility: YES\n")
                                         .arg(ident)
                                  << QStringLiteral(R"({"identification": "%1", "protected": false,
                                  "passwordFacility": true, "message": "", "detail": ""})")
                                         .arg(ident)
                                  << "V\\r V\\r p\\r" << none;
        QTest::newRow("identify, protected")
            << QStringList{"identify"} << true << Reader::Protected << none << 0
            << QStringLiteral("Identification: %1\nPassword protected: YES\n"
                              "Password facility: YES\n")
                   .arg(ident)
            << R"({"protected": true})"
            << "V\\r V\\r p\\r" << none;
        QTest::newRow("identify, no reader")
            << QStringList{"identify"} << true << Reader::Silent << none << 4 << ""
            << R"(
               {"status": "not-connected", "message": "Reader is not Connected"})"
            << "V\\r" << none;
        QTest::newRow("identify, reply cut short")
            << QStringList{"identify"} << true << Reader::CutsSecondIdentification << none << 6
            << ""
            << R"({"status": "communication-error", "message":
                  "Error communicating with reader\nMake sure reader is connected and powered"})"
            << "V\\r V\\r" << none;
        QTest::newRow("identify, neither --port nor --com")
            << QStringList{"identify"} << false << Reader::Plain << none << 2 << ""
            << R"({"status": "no-port", "port": null, "message": "you must select a comm port",
                   "detail": "give --port DEVICE or --com 1|2"})"
            << "" << none;
        // Plain output shows them escaped; the JSON keeps them exact.
        QTest::newRow("identify, control characters")
            << QStringList{"identify"} << true << Reader::OddReplies << none << 0
            << QRegularExpression::escape(
                   "Identification: QUAR ZT SERIES  1 \\x00A\\x1b[2J\\\\\\xe9\\x7f\n"
                   "Password protected: NO\nPassword facility: YES\n")
            << "{\"identification\": \"QUAR ZT SERIES  1 \\u0000A\\u001b[2J\\\\\\u00e9\\u007f\"}"
            << "V\\r V\\r p\\r" << none;
        // A clock read back that is not a whole date and time is no clock:
        // the reader did not answer, or answered something else.
        QTest::newRow("clock, control characters")
            << QStringList{"clock"} << true << Reader::OddReplies << none << 6 << ""
            << "{\"readerClock\": \"03/\\u001b\\\\/2026  19:04:09\", \"status\": "
               "\"communication-error\"}"
            << "V\\r t\\r" << none;
        QTest::newRow("clock, no answer")
            << QStringList{"clock"} << true << Reader::ClockSilent << none << 6 << ""
            << "{\"readerClock\": \"//20  ::\", \"status\": \"communication-error\", "
               "\"message\": \"Error communicating with reader\\nMake sure reader is connected "
               "and powered\"}"
            << "V\\r t\\r" << none;
        QTest::newRow("identify, missing device")
            << QStringList{"identify", "--port", "/nonexistent/tty"} << false << Reader::Plain
            << none << 3 << ""
            << R"({"status": "cannot-open", "port": "/nonexistent/tty",
                         "message": "unable to open communications port"})"
            << "" << none;
        QTest::newRow("clock")
            << QStringList{"clock"} << true << Reader::Plain << none << 0
            << QStringLiteral("Reader clock: %1\nReader minus PC: -?\\d+ s\n").arg(clock)
            << R"({"status": "done", "exit": 0})"
            << "V\\r t\\r" << none;
        QTest::newRow("params") << QStringList{"params", "--length", "40",  "--stamp",
                                               "off",    "--max",    "100", "--yes"}
                                << true << Reader::Plain << none << 0
                                << "Parameters have been set\n"
                                << R"({"status": "done", "message": "Parameters have been set"})"
                                << "V\\r p\\r \\0400\\r r00100\\r" << none;
        QTest::newRow("params, length out of range")
            << QStringList{"params", "--length", "151", "--stamp", "on", "--max", "1", "--yes"}
            << true << Reader::Plain << none << 2 << ""
            << R"({"status": "invalid-input",
                   "message": "Record length must be between 4 and 150"})"
            << "" << none;
        QTest::newRow("params, protected")
            << QStringList{"params", "--length", "40", "--stamp", "on", "--max", "1", "--yes"}
            << true << Reader::Protected << none << 5 << ""
            << R"({"status": "protected",
                   "message": "Invalid Function - Reader is Password Protected"})"
            << "V\\r p\\r" << none;
        QTest::newRow("clear") << QStringList{"clear", "--yes"} << true << Reader::Plain << none
                               << 0 << "Reader Data Cleared\n"
                               << R"({"message": "Reader Data Cleared"})"
                               << "V\\r p\\r cl\\r" << none;
        QTest::newRow("password from standard input")
            << QStringList{"password", "--password-stdin"} << true << Reader::Plain
            << QByteArray("\nab\n") << 0 << "Password protected: YES\n"
            << R"({"protected": true})"
            << "V\\r p\\r \\0$     ab   \\r p\\r" << none;
        QTest::newRow("password from a file, CR LF lines")
            << QStringList{"password", "--password-file", "pw.txt"} << true << Reader::Protected
            << QByteArray("12345\r\n\r\n") << 0 << "Password protected: NO\n"
            << R"({"protected": false})"
            << "V\\r p\\r \\0$12345     \\r p\\r" << none;
        QTest::newRow("password, one line only")
            << QStringList{"password", "--password-stdin"} << true << Reader::Plain
            << QByteArray("ab") << 2 << ""
            << R"({"status": "usage"})"
            << "" << none;
        QTest::newRow("password, six-character current one")
            << QStringList{"password", "--password-stdin"} << true << Reader::Plain
            << QByteArray("123456\n\n") << 2 << ""
            << R"({"status": "usage"})"
            << "" << none;
        // A CR would end the frame early and send what follows as a command
        // of its own ("cl" erases the reader).
        QTest::newRow("password with a CR inside")
            << QStringList{"password", "--password-stdin"} << true << Reader::Plain
            << QByteArray("\nab\rcl\n") << 2 << ""
            << R"({"status": "invalid-input", "message": "Passwords may hold only letters, digits, spaces and the other plain (ASCII) keyboard characters"})"
            << "" << none;
        // A protected reader reads YES after a change and after a wrong
        // current password alike: the new one is proved by an unlock and a
        // lock with it.
        const QString kept =
            QStringLiteral("{\"status\": \"protected\", \"protected\": true, \"message\": \"%1\"}")
                .arg(QString::fromLatin1(words::messages::passwordKept)
                         .replace(QLatin1Char('\r'), QStringLiteral("\\n")));
        QTest::newRow("password, not the reader's current one")
            << QStringList{"password", "--password-stdin"} << true << Reader::Protected
            << QByteArray("54321\n\n") << 5 << "" << kept << "V\\r p\\r \\0$54321     \\r p\\r"
            << none;
        QTest::newRow("password changed, proved")
            << QStringList{"password", "--password-stdin"} << true << Reader::Protected
            << QByteArray("12345\nabc\n") << 0 << "Password protected: YES\n"
            << R"({"status": "done", "protected": true})"
            << "V\\r p\\r \\0$12345abc  \\r p\\r \\0$abc       \\r p\\r \\0$     abc  \\r p\\r"
            << none;
        QTest::newRow("password kept, current not the reader's")
            << QStringList{"password", "--password-stdin"} << true << Reader::Protected
            << QByteArray("54321\nabc\n") << 5 << "" << kept
            << "V\\r p\\r \\0$54321abc  \\r p\\r \\0$abc       \\r p\\r \\0$     abc  \\r p\\r"
            << none;
        QTest::newRow("password, NO after a change")
            << QStringList{"password", "--password-stdin"} << true << Reader::ProtectedReadsNo
            << QByteArray("12345\nabc\n") << 6 << ""
            << QStringLiteral("{\"status\": \"communication-error\", \"protected\": false, "
                              "\"message\": \"%1\"}")
                   .arg(QString::fromLatin1(words::messages::passwordUnknown)
                            .replace(QLatin1Char('\r'), QStringLiteral("\\n")))
            << "V\\r p\\r \\0$12345abc  \\r p\\r" << none;
        QTest::newRow("password, reader without the facility")
            << QStringList{"password", "--password-stdin"} << true << Reader::NoPasswordFacility
            << QByteArray("\nab\n") << 2 << ""
            << R"({"status": "invalid-input", "message": "The reader has no password facility"})"
            << "V\\r" << none;
        QTest::newRow("password too long") << QStringList{"password", "--password-stdin"} << true
                                           << Reader::Plain << QByteArray("\n123456\n") << 2 << ""
                                           << R"({"status": "usage"})"
                                           << "" << none;
        QTest::newRow("password, no terminal")
            << QStringList{"password"} << true << Reader::Plain << none << 2 << ""
            << R"({"status": "usage"})"
            << "" << none;
        QTest::newRow("upload")
            << QStringList{"upload", "out.txt"} << true << Reader::Plain << none << 0
            << "Upload Complete\nRecords: 3\nFile: out.txt\n"
            << R"({"records": 3, "file": "out.txt", "message": "Upload Complete"})"
            << "V\\r p\\r lr\\r l\\r l\\r l\\r l\\r" << linesOf(sampleRecords(3));
        QTest::newRow("upload, protected")
            << QStringList{"upload", "out.txt"} << true << Reader::Protected << none << 5 << ""
            << R"({"status": "protected"})"
            << "V\\r p\\r" << none;
        QTest::newRow("upload, file cannot be created")
            << QStringList{"upload", "missing/out.txt"} << true << Reader::Plain << none << 7 << ""
            << R"({"status": "file-error", "file": "missing/out.txt"})"
            << "" << none;
    }

    void commands() {
        QFETCH(QStringList, args);
        QFETCH(bool, withPort);
        QFETCH(Reader, reader);
        QFETCH(QByteArray, input);
        QFETCH(int, exitCode);
        QFETCH(QString, out);
        QFETCH(QString, json);
        QFETCH(QString, frames);
        QFETCH(QByteArray, file);

        const QJsonObject expected = json.isEmpty() ? QJsonObject() : jsonOf(json.toUtf8());
        for (const bool asJson : {false, true}) {
            sim::ReaderState state;
            state.records = sampleRecords(3);
            if (reader == Reader::Protected || reader == Reader::ProtectedReadsNo) {
                state.passwordProtected = true;
                state.password = "12345";
            }
            if (reader == Reader::OddReplies)
                state.identification = kOddIdentification;
            if (reader == Reader::NoPasswordFacility)
                state.identification = "QUAR ZT SERIES  2 V2.10";
            sim::SimReader sim(state);
            quick(sim);
            if (reader == Reader::Silent)
                sim.setFault("V", replyWith("", false));
            if (reader == Reader::CutsSecondIdentification)
                sim.setFault("V", replyWith("QU", true), 1);
            if (reader == Reader::OddReplies)
                sim.setFault("t", replyWith(kOddClockReply, true));
            if (reader == Reader::ClockSilent)
                sim.setFault("t", replyWith("", false));
            if (reader == Reader::ProtectedReadsNo)
                sim.setFault("p", replyWith("0\r", true), 1, 1);

            QStringList a = args;
            if (withPort)
                a << QStringLiteral("--port") << QString::fromStdString(sim.portName());
            if (asJson && !a.contains(QLatin1String("--json")))
                a << QStringLiteral("--json");
            Cli cli;
            QFile pw(cli.path(QStringLiteral("pw.txt")));
            QVERIFY(pw.open(QIODevice::WriteOnly));
            pw.write(input);
            pw.close();

            const CliRun run = cli.run(a, input);
            const QString context = a.join(QLatin1Char(' ')) + QStringLiteral("\nstdout: ") +
                                    QString::fromUtf8(run.out) + QStringLiteral("\nstderr: ") +
                                    QString::fromUtf8(run.err);
            QVERIFY2(run.exitCode == exitCode, qPrintable(context));
            if (asJson) {
                const QJsonObject got = jsonOf(run.out);
                QCOMPARE(got.value(QStringLiteral("exit")).toInt(), exitCode);
                QCOMPARE(got.value(QStringLiteral("command")).toString(), args.first());
                for (auto it = expected.begin(); it != expected.end(); ++it)
                    QVERIFY2(got.value(it.key()) == it.value(),
                             qPrintable(it.key() + QStringLiteral(" in ") + context));
                if (exitCode == 0)
                    QCOMPARE(got.value(QStringLiteral("status")).toString(),
                             QStringLiteral("done"));
                // A failure on the reader's side names the device it was on.
                if (exitCode >= 4 && exitCode <= 6)
                    QVERIFY2(got.value(QStringLiteral("detail"))
                                 .toString()
                                 .contains(QString::fromStdString(sim.portName())),
                             qPrintable(context));
            } else {
                const QRegularExpression whole(QRegularExpression::anchoredPattern(out));
                QVERIFY2(whole.match(QString::fromUtf8(run.out)).hasMatch(), qPrintable(context));
                // A failure's message goes to standard error, as lines.
                const QString message = expected.value(QStringLiteral("message")).toString();
                if (exitCode != 0 && !message.isEmpty())
                    QVERIFY2(QString::fromUtf8(run.err).startsWith(message + QLatin1Char('\n')),
                             qPrintable(context));
                if (exitCode == 2)
                    QVERIFY2(!run.err.isEmpty(), qPrintable(context));
            }
            // The last frame may still be on its way to the reader's thread.
            QTRY_COMPARE_WITH_TIMEOUT(framesOf(sim), frames, 10000);
            if (!file.isNull()) {
                QFile f(cli.path(QStringLiteral("out.txt")));
                QVERIFY(f.open(QIODevice::ReadOnly));
                QCOMPARE(f.readAll(), file);
            }
        }
    }

    // The PC clock goes out as read at the send; the reader's clock read
    // back is compared with the PC clock when it came.
    void setClock() {
        sim::SimReader sim;
        quick(sim);
        Cli cli;
        const CliRun run =
            cli.run({"set-clock", "--json", "--port", QString::fromStdString(sim.portName())});
        QCOMPARE(run.exitCode, 0);
        const QJsonObject got = jsonOf(run.out);
        const QString sent = got.value(QStringLiteral("sent")).toString();
        const QDateTime pc = QDateTime::fromString(sent, QStringLiteral("MM/dd/yyyy  HH:mm:ss"));
        QVERIFY2(pc.isValid(), qPrintable(sent));
        const QString frame = QStringLiteral("+") + pc.toString(QStringLiteral("yyMMddHHmmss")) +
                              QStringLiteral("1\\r");
        QTRY_COMPARE_WITH_TIMEOUT(framesOf(sim), QStringLiteral("V\\r p\\r %1 t\\r").arg(frame),
                                  10000);
        QVERIFY(QDateTime::fromString(got.value(QStringLiteral("readerClock")).toString(),
                                      QStringLiteral("MM/dd/yyyy  HH:mm:ss"))
                    .isValid());
        // Whole seconds on both sides, set and read a moment apart.
        QVERIFY2(std::abs(got.value(QStringLiteral("differenceSeconds")).toInt(99)) <= 2,
                 run.out.constData());
    }

    // The records alone on standard output; the messages on standard error.
    void uploadToStandardOutput_data() {
        QTest::addColumn<bool>("json");
        QTest::newRow("human") << false;
        QTest::newRow("json") << true;
    }

    void uploadToStandardOutput() {
        QFETCH(bool, json);
        sim::ReaderState state;
        state.records = sampleRecords(5);
        sim::SimReader sim(state);
        quick(sim);
        Cli cli;
        QStringList args{"upload", "-", "--port", QString::fromStdString(sim.portName())};
        if (json)
            args << QStringLiteral("--json");
        const CliRun run = cli.run(args);
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(run.out, linesOf(state.records));
        if (json) {
            const QJsonObject got = jsonOf(run.err);
            QCOMPARE(got.value(QStringLiteral("records")).toInt(), 5);
            QCOMPARE(got.value(QStringLiteral("file")).toString(), QStringLiteral("-"));
        } else {
            QCOMPARE(run.err, QByteArray("Upload Complete\nRecords: 5\nFile: -\n"));
        }
    }

    // The ports the system lists (listing opens none), the same for a person
    // and for a script.
    void portList() {
        Cli cli;
        const CliRun human = cli.run({"ports"});
        QCOMPARE(human.exitCode, 0);
        const CliRun json = cli.run({"ports", "--json"});
        QCOMPARE(json.exitCode, 0);
        const QJsonArray ports = jsonOf(json.out).value(QStringLiteral("ports")).toArray();
        const QStringList lines =
            QString::fromUtf8(human.out).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), ports.size());
        for (qsizetype i = 0; i < lines.size(); ++i)
            QVERIFY(lines[i].startsWith(
                ports[i].toObject().value(QStringLiteral("device")).toString()));
    }

    // Without a terminal to ask on, a command that erases the reader's data
    // needs --yes; nothing reaches the reader.
    void destructiveNeedsYes_data() {
        QTest::addColumn<QStringList>("args");
        QTest::newRow("clear") << QStringList{"clear"};
        QTest::newRow("params") << QStringList{"params", "--length", "40", "--stamp",
                                               "on",     "--max",    "10"};
    }

    void destructiveNeedsYes() {
        QFETCH(QStringList, args);
        sim::SimReader sim;
        quick(sim);
        Cli cli;
        const CliRun run =
            cli.run(args << QStringLiteral("--port") << QString::fromStdString(sim.portName()));
        QCOMPARE(run.exitCode, 2);
        QVERIFY2(run.err.contains("--yes"), run.err.constData());
        QVERIFY(run.out.isEmpty());
        QVERIFY(sim.received().empty());
    }
};

QTEST_GUILESS_MAIN(CliCommandsTest)
#include "cli_commands_test.moc"
