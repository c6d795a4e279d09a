// quar-zt-cli as a process against simulated readers: what each command
// prints, reports as JSON, exits with and sends; signals mid-upload; two
// processes on one port and other programs' lock files, under every name of
// the port; destructive commands without a terminal.

#include "line_text.h"
#include "messages.h"
#include "port_lock.h"
#include "sim_reader.h"
#include "upload_file.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSerialPort>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

struct CliRun {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

// A quick reader, as the window's tests use: unpaced, answering 10 ms after
// a command.
void quick(sim::SimReader& reader) {
    reader.setByteTime(0us);
    reader.setTurnaround(10ms);
}

// The reader answers with exactly `bytes` (no CR added), or not at all.
sim::Fault replyWith(const std::string& bytes, bool answers) {
    sim::Fault f;
    f.replace = bytes;
    f.noAnswer = !answers;
    return f;
}

std::vector<std::string> sampleRecords(int count) {
    std::vector<std::string> records;
    for (int i = 1; i <= count; ++i)
        records.push_back("REC" + std::to_string(i));
    return records;
}

QByteArray linesOf(const std::vector<std::string>& records) {
    QByteArray bytes;
    for (const std::string& r : records)
        bytes += ops::recordLine(QByteArray::fromStdString(r));
    return bytes;
}

QJsonObject jsonOf(const QByteArray& text) {
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(text, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        qWarning("not one JSON object: %s", text.constData());
    return doc.object();
}

bool portReleased(const sim::SimReader& reader) {
    QSerialPort port(QString::fromStdString(reader.portName()));
    return port.open(QIODevice::ReadWrite);
}

// How many record requests went out.
int recordRequests(const sim::SimReader& reader) {
    int n = 0;
    for (const std::string& f : reader.commands())
        n += f == "l\r" ? 1 : 0;
    return n;
}

// The utility's process in a scratch folder with its own configuration.
class Cli {
public:
    Cli() {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_dir.filePath(QStringLiteral("config")));
        m_process.setProcessEnvironment(env);
        m_process.setWorkingDirectory(m_dir.path());
    }
    // A process a failed check leaves running is stopped as a signal stops
    // it, so it closes its port and takes its lock file with it.
    ~Cli() {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.terminate();
            m_process.waitForFinished(10000);
        }
    }
    Cli(const Cli&) = delete;
    Cli& operator=(const Cli&) = delete;

    QString path(const QString& name) const { return m_dir.filePath(name); }
    // The settings file this run's --com follows.
    QString settingsFile() const { return path(QStringLiteral("config/quar-zt/quar-zt.ini")); }
    QProcess& process() { return m_process; }

    void start(const QStringList& args, const QByteArray& input = {}) {
        startProgram(QStringLiteral(QUAR_ZT_CLI), args, input);
    }
    // script: the utility's arguments in shell words, for bytes a QString
    // cannot carry; $1 is `first`.
    CliRun runShell(const QString& script, const QString& first) {
        startProgram(QStringLiteral("/bin/sh"),
                     {QStringLiteral("-c"), QStringLiteral("exec \"$0\" ") + script,
                      QStringLiteral(QUAR_ZT_CLI), first},
                     {});
        return finish();
    }
    void startProgram(const QString& program, const QStringList& args, const QByteArray& input) {
        m_process.start(program, args);
        QVERIFY(m_process.waitForStarted());
        m_process.write(input);
        m_process.closeWriteChannel();
    }
    CliRun finish() {
        CliRun run;
        if (!m_process.waitForFinished(60000) || m_process.exitStatus() != QProcess::NormalExit)
            return run;
        run.exitCode = m_process.exitCode();
        run.out = m_process.readAllStandardOutput();
        run.err = m_process.readAllStandardError();
        return run;
    }
    CliRun run(const QStringList& args, const QByteArray& input = {}) {
        start(args, input);
        return finish();
    }

private:
    QTemporaryDir m_dir;
    QProcess m_process;
};

enum class Reader {
    Plain,
    Protected,
    Silent,
    CutsSecondIdentification,
    OddReplies,
    ClockSilent,
    NoPasswordFacility,
};

// Control characters, a NUL, a backslash and bytes beyond ASCII in the
// reader's identification and clock.
const std::string kOddIdentification("QUAR ZT SERIES  1 \0A\x1b[2J\\\xe9\x7f", 27);
const std::string kOddClockReply("2603\x1b\\190409\r");

// The one-line object of a run refused for its usage.
QJsonObject usageObject(const QString& command, const QString& message) {
    return {{QStringLiteral("command"), command.isEmpty() ? QJsonValue() : QJsonValue(command)},
            {QStringLiteral("port"), QJsonValue()},
            {QStringLiteral("status"), QStringLiteral("usage")},
            {QStringLiteral("exit"), 2},
            {QStringLiteral("message"), message},
            {QStringLiteral("detail"), QString()}};
}

// The names one pseudo-terminal goes by: %n is its number, ./pty-link a
// relative link to it in the process's folder.
const std::pair<const char*, const char*> kSpellings[] = {
    {"as listed", "/dev/pts/%n"},      {"double slash", "/dev//pts/%n"}, {"dot", "/dev/./pts/%n"},
    {"dot-dot", "/dev/../dev/pts/%n"}, {"relative link", "./pty-link"},  {"bare name", "pts/%n"},
};

// The name spelled for the pty, making the link in cli's folder when it is one.
QString spelled(QString spelling, const QString& pty, const Cli& cli) {
    if (spelling == QLatin1String("./pty-link")) {
        const QDir folder(QFileInfo(cli.path(QStringLiteral("."))).canonicalFilePath());
        if (!QFile::link(folder.relativeFilePath(pty), folder.filePath(QStringLiteral("pty-link"))))
            qWarning("no link to %s", qPrintable(pty));
    }
    return spelling.replace(QStringLiteral("%n"), pty.mid(9));
}

// A process that has ended: its PID names no process any more.
qint64 endedPid() {
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(0);
    ::waitpid(child, nullptr, 0);
    return child;
}

QByteArray asciiLock(qint64 pid) {
    return QString::asprintf("%10lld\n", pid).toLatin1();
}

// The serial port's own form: PID, program and host, one a line.
QByteArray serialPortLock(qint64 pid) {
    return QByteArray::number(pid) + "\ncli_test\n" + QSysInfo::machineHostName().toUtf8() + '\n';
}

// A lock file for a device, planted where the utility looks for it and
// removed again only while it is still the one planted: one that was there
// already is never touched, nor one the utility put in its place.
class PlantedLock {
public:
    enum class Kind { File, Folder, Fifo };

    PlantedLock(const QString& device, Kind kind, const QByteArray& content = {})
        : m_path(serial::portLockFile(device)), m_kind(kind), m_content(content) {
        const QByteArray name = QFile::encodeName(m_path);
        bool made = false;
        switch (kind) {
        case Kind::File:
            if (const int fd =
                    ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
                fd >= 0) {
                made = ::write(fd, content.constData(), size_t(content.size())) == content.size();
                ::close(fd);
                if (!made)
                    ::unlink(name.constData());
            }
            break;
        case Kind::Folder:
            made = ::mkdir(name.constData(), 0755) == 0;
            break;
        case Kind::Fifo:
            made = ::mkfifo(name.constData(), 0644) == 0;
            break;
        }
        struct stat st {};
        m_planted = made && ::lstat(name.constData(), &st) == 0;
        m_id = {st.st_dev, st.st_ino};
    }
    ~PlantedLock() {
        if (!ours())
            return;
        const QByteArray name = QFile::encodeName(m_path);
        if (m_kind == Kind::Folder)
            ::rmdir(name.constData());
        else
            ::unlink(name.constData());
    }
    PlantedLock(const PlantedLock&) = delete;
    PlantedLock& operator=(const PlantedLock&) = delete;

    bool planted() const { return m_planted; }
    QString path() const { return m_path; }

private:
    bool ours() const {
        struct stat st {};
        if (!m_planted || ::lstat(QFile::encodeName(m_path).constData(), &st) != 0 ||
            std::pair{st.st_dev, st.st_ino} != m_id)
            return false;
        if (m_kind != Kind::File)
            return true;
        QFile file(m_path);
        return file.open(QIODevice::ReadOnly) && file.readAll() == m_content;
    }

    QString m_path;
    Kind m_kind;
    QByteArray m_content;
    bool m_planted = false;
    std::pair<dev_t, ino_t> m_id{};
};

// "Device: NAME (/dev/pts/N)", or the path alone when that is the name.
QString deviceLine(const QString& given, const QString& pty) {
    return given == pty ? QStringLiteral("Device: %1").arg(pty)
                        : QStringLiteral("Device: %1 (%2)").arg(given, pty);
}

} // namespace

Q_DECLARE_METATYPE(Reader)
Q_DECLARE_METATYPE(PlantedLock::Kind)

class CliTest : public QObject {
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
        QTest::newRow("clock") << QStringList{"clock"} << true << Reader::Plain << none << 0
                               << QStringLiteral("Reader clock: %1\n").arg(clock)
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
            << "V\\r \\0$     ab   \\r p\\r" << none;
        QTest::newRow("password from a file, CR LF lines")
            << QStringList{"password", "--password-file", "pw.txt"} << true << Reader::Protected
            << QByteArray("12345\r\n\r\n") << 0 << "Password protected: NO\n"
            << R"({"protected": false})"
            << "V\\r \\0$12345     \\r p\\r" << none;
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
        QTest::newRow("password, not the reader's current one")
            << QStringList{"password", "--password-stdin"} << true << Reader::Protected
            << QByteArray("54321\n\n") << 5 << ""
            << QStringLiteral(
                   "{\"status\": \"protected\", \"protected\": true, \"message\": \"%1\"}")
                   .arg(QLatin1String(ops::messages::passwordNotTaken))
            << "V\\r \\0$54321     \\r p\\r" << none;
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
            if (reader == Reader::Protected) {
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

    // A termination signal mid-upload stops at once, as closing the window
    // does: the port is free again, the file ends with a whole record line,
    // and nothing goes out after the signal.
    void signalMidUpload_data() {
        QTest::addColumn<int>("signal");
        QTest::addColumn<int>("exitCode");
        QTest::newRow("SIGINT") << SIGINT << 130;
        QTest::newRow("SIGTERM") << SIGTERM << 143;
        QTest::newRow("SIGHUP") << SIGHUP << 129;
    }
    void signalMidUpload() {
        QFETCH(int, signal);
        QFETCH(int, exitCode);
        sim::ReaderState state;
        state.records = sampleRecords(40);
        sim::SimReader sim(state);
        // A slow line: every reply trickles in, so the signal finds the
        // utility waiting for one.
        sim.setByteTime(20ms);
        Cli cli;
        cli.start(
            {"upload", "out.txt", "--json", "--port", QString::fromStdString(sim.portName())});
        QVERIFY(sim.waitFor(
            [](const std::string& r) { return r.find("l\rl\rl\r") != std::string::npos; }, 60s));
        QCOMPARE(::kill(pid_t(cli.process().processId()), signal), 0);
        const CliRun run = cli.finish();
        QCOMPARE(run.exitCode, exitCode);
        const QJsonObject got = jsonOf(run.out);
        QCOMPARE(got.value(QStringLiteral("status")).toString(), QStringLiteral("cancelled"));
        QCOMPARE(got.value(QStringLiteral("message")).toString(), QString());
        QVERIFY(portReleased(sim));

        QFile f(cli.path(QStringLiteral("out.txt")));
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray bytes = f.readAll();
        const int lines = int(bytes.count("\r\r\n"));
        QVERIFY(lines >= 2);
        QCOMPARE(bytes, linesOf(sampleRecords(lines)));
        QCOMPARE(got.value(QStringLiteral("records")).toInt(), lines);
        // At most the request whose reply the signal cut short.
        QVERIFY2(recordRequests(sim) <= lines + 1, qPrintable(framesOf(sim)));
    }

    // A second process on a port in use fails at once under every name of
    // the port, naming the first one's lock file; the first goes on
    // undisturbed and the line is never shared.
    void secondProcessOnOnePort() {
        sim::ReaderState state;
        state.records = sampleRecords(20);
        sim::SimReader sim(state);
        sim.setByteTime(2ms);
        const QString device = QString::fromStdString(sim.portName());
        if (!device.startsWith(QLatin1String("/dev/pts/")))
            QSKIP("the pseudo-terminal is not under /dev/pts");
        // The first names it roundabout: its lock is still the one the
        // device's path gives.
        Cli first;
        first.start({"upload", "out.txt", "--port",
                     spelled(QStringLiteral("/dev/../dev/pts/%n"), device, first)});
        QVERIFY(sim.waitFor(
            [](const std::string& r) { return r.find("lr\r") != std::string::npos; }, 60s));

        // Stopped while the others try, so that it still holds the port
        // however long they take; the reader's reply waits for it meanwhile.
        const auto firstPid = pid_t(first.process().processId());
        struct Resume {
            pid_t pid;
            ~Resume() { ::kill(pid, SIGCONT); }
        } resume{firstPid};
        QCOMPARE(::kill(firstPid, SIGSTOP), 0);
        for (const auto& [label, spelling] : kSpellings) {
            Cli second;
            const QString given = spelled(QString::fromLatin1(spelling), device, second);
            const CliRun refused = second.run({"identify", "--json", "--port", given});
            QVERIFY2(refused.exitCode == 3, label);
            const QJsonObject got = jsonOf(refused.out);
            QCOMPARE(got.value(QStringLiteral("status")).toString(), QStringLiteral("cannot-open"));
            const QString detail = got.value(QStringLiteral("detail")).toString();
            const QString expected =
                QStringLiteral("%1\nReason: locked by PID %2 (quar-zt-cli)\nLock file: %3\n"
                               "Close that program and try again.")
                    .arg(deviceLine(given, device))
                    .arg(firstPid)
                    .arg(serial::portLockFile(device));
            QCOMPARE(detail, expected);
        }
        QCOMPARE(::kill(firstPid, SIGCONT), 0);

        const CliRun run = first.finish();
        QCOMPARE(run.exitCode, 0);
        QFile f(first.path(QStringLiteral("out.txt")));
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), linesOf(state.records));
        QString frames = QStringLiteral("V\\r p\\r lr\\r");
        for (int i = 0; i <= 20; ++i)
            frames += QStringLiteral(" l\\r");
        QTRY_COMPARE_WITH_TIMEOUT(framesOf(sim), frames, 10000);
    }

    // Another program's lock file holds the port while that program runs,
    // in the conventional ASCII form as in the serial port's own, whatever
    // name the port is given: refused, naming the lock file and its owner,
    // with nothing sent.
    void lockedUnderEveryName_data() {
        QTest::addColumn<QString>("spelling");
        QTest::addColumn<bool>("ascii");
        for (const auto& [label, spelling] : kSpellings) {
            QTest::addRow("%s, ASCII", label) << QString::fromLatin1(spelling) << true;
            QTest::addRow("%s, serial port's", label) << QString::fromLatin1(spelling) << false;
        }
    }
    void lockedUnderEveryName() {
        QFETCH(QString, spelling);
        QFETCH(bool, ascii);
        sim::SimReader sim;
        quick(sim);
        const QString device = QString::fromStdString(sim.portName());
        if (!device.startsWith(QLatin1String("/dev/pts/")))
            QSKIP("the pseudo-terminal is not under /dev/pts");
        const qint64 self = QCoreApplication::applicationPid();
        const PlantedLock lock(device, PlantedLock::Kind::File,
                               ascii ? asciiLock(self) : serialPortLock(self));
        QVERIFY2(lock.planted(), qPrintable(lock.path()));
        Cli cli;
        const QString given = spelled(spelling, device, cli);

        const CliRun run = cli.run({"identify", "--json", "--port", given});
        QCOMPARE(run.exitCode, 3);
        const QJsonObject got = jsonOf(run.out);
        QCOMPARE(got.value(QStringLiteral("status")).toString(), QStringLiteral("cannot-open"));
        QCOMPARE(got.value(QStringLiteral("message")).toString(),
                 QStringLiteral("unable to open communications port"));
        QCOMPARE(got.value(QStringLiteral("detail")).toString(),
                 QStringLiteral("%1\nReason: locked by PID %2 (cli_test)\nLock file: %3\n"
                                "Close that program and try again.")
                     .arg(deviceLine(given, device))
                     .arg(self)
                     .arg(lock.path()));
        QVERIFY(sim.received().empty());
    }

    // A lock whose program has ended is taken over: the serial port replaces
    // it with its own and removes that on closing, so nothing is left.
    void staleLockTakenOver_data() {
        QTest::addColumn<bool>("ascii");
        QTest::newRow("ASCII") << true;
        QTest::newRow("serial port's") << false;
    }
    void staleLockTakenOver() {
        QFETCH(bool, ascii);
        sim::SimReader sim;
        quick(sim);
        const QString device = QString::fromStdString(sim.portName());
        const qint64 ended = endedPid();
        const PlantedLock lock(device, PlantedLock::Kind::File,
                               ascii ? asciiLock(ended) : serialPortLock(ended));
        QVERIFY2(lock.planted(), qPrintable(lock.path()));
        Cli cli;
        const CliRun run = cli.run({"identify", "--port", device});
        QCOMPARE(run.exitCode, 0);
        QTRY_COMPARE_WITH_TIMEOUT(framesOf(sim), QStringLiteral("V\\r V\\r p\\r"), 10000);
        QVERIFY(!QFileInfo::exists(lock.path()));
    }

    // A lock file that cannot be read holds the port: refused, naming it.
    void unreadableLockRefused_data() {
        QTest::addColumn<PlantedLock::Kind>("kind");
        QTest::addColumn<QString>("problem");
        QTest::newRow("folder") << PlantedLock::Kind::Folder << "it is a folder";
        QTest::newRow("FIFO") << PlantedLock::Kind::Fifo << "it is not a regular file";
    }
    void unreadableLockRefused() {
        QFETCH(PlantedLock::Kind, kind);
        QFETCH(QString, problem);
        sim::SimReader sim;
        quick(sim);
        const QString device = QString::fromStdString(sim.portName());
        const PlantedLock lock(device, kind);
        QVERIFY2(lock.planted(), qPrintable(lock.path()));
        Cli cli;
        const CliRun run = cli.run({"identify", "--json", "--port", device});
        QCOMPARE(run.exitCode, 3);
        QCOMPARE(jsonOf(run.out).value(QStringLiteral("detail")).toString(),
                 QStringLiteral("Device: %1\nReason: its lock file cannot be read: %2\n"
                                "Lock file: %3\n"
                                "Fix: remove the lock file if no program uses the port.")
                     .arg(device, problem, lock.path()));
        QVERIFY(sim.received().empty());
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
    // Mistakes on the command line: refused before any port is opened, the
    // usage text on standard error, or with --json (wherever it stands,
    // even where the parser gave up) one object on standard output.
    void usageErrors_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<bool>("withPort");   // --port <a reader's pty> added: it gets nothing
        QTest::addColumn<QString>("command"); // "" for null
        QTest::addColumn<QString>("message");
        QTest::newRow("unknown command") << QStringList{"bogus"} << false << ""
                                         << "unknown command 'bogus'";
        QTest::newRow("no command") << QStringList{} << false << ""
                                    << "no command given";
        QTest::newRow("unknown option") << QStringList{"identify", "--bogus"} << true << "identify"
                                        << "Unknown option 'bogus'.";
        QTest::newRow("missing argument")
            << QStringList{"identify", "--port"} << false << "identify"
            << "Missing value after '--port'.";
        QTest::newRow("--port empty") << QStringList{"identify", "--port="} << false << "identify"
                                      << "--port needs a device";
        QTest::newRow("--com 3") << QStringList{"identify", "--com", "3"} << false << "identify"
                                 << "--com takes 1 or 2";
        QTest::newRow("--port with --com")
            << QStringList{"clock", "--com", "1", "--port", "/nonexistent/tty"} << false << "clock"
            << "give --port or --com, not both";
        QTest::newRow("option of another command")
            << QStringList{"identify", "--length", "40"} << true << "identify"
            << "--length does not apply to identify";
        QTest::newRow("params without its options")
            << QStringList{"params", "--yes"} << true << "params"
            << "params needs --length, --stamp and --max";
        QTest::newRow("params, empty --length")
            << QStringList{"params", "--length", "", "--stamp", "on", "--max", "10", "--yes"}
            << true << "params"
            << "--length needs a number, 4 to 150";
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
            const QString context = a.join(QLatin1Char(' ')) + QStringLiteral("\nstdout: ") +
                                    QString::fromUtf8(run.out) + QStringLiteral("\nstderr: ") +
                                    QString::fromUtf8(run.err);
            QVERIFY2(run.exitCode == 2, qPrintable(context));
            if (asJson) {
                QVERIFY2(run.out.endsWith('\n') && run.out.count('\n') == 1, qPrintable(context));
                QCOMPARE(jsonOf(run.out), usageObject(command, message));
                QCOMPARE(run.err, QByteArray());
            } else {
                QCOMPARE(run.out, QByteArray());
                QCOMPARE(
                    QString::fromUtf8(run.err),
                    QStringLiteral("quar-zt-cli: %1\nTry 'quar-zt-cli --help'.\n").arg(message));
            }
            QVERIFY2(sim.received().empty(), qPrintable(printable(sim.received())));
        }
    }

    // An argument whose bytes are no text in the locale's encoding is
    // refused, naming it, rather than read as another name.
    void argumentNotInTheLocalesEncoding_data() {
        QTest::addColumn<QString>("script"); // shell words; $1: a reader's pty
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("message");
        QTest::newRow("upload file") << "upload \"$(printf 'caf\\351.txt')\" --port \"$1\""
                                     << "upload"
                                     << "argument 2 (caf\\xe9.txt) is not text in the locale's "
                                        "encoding";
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
        QTest::newRow("a folder") << QByteArray("<folder>") << 1 << "it is a folder, not a file"
                                  << "";
        QTest::newRow("unreadable")
            << QByteArray("<unreadable>") << 1 << "it cannot be read: Permission denied"
            << "";
        QTest::newRow("binary") << QByteArray("\x7f"
                                              "ELF\x02\x01\x01\0\0\0\n[ports]\n"
                                              "com1=/nonexistent/tty\n",
                                              41)
                                << 1 << "it holds binary data, not text"
                                << "";
        QTest::newRow("not UTF-8") << QByteArray("[ports]\ncom1=/nonexistent/tty\xe9\n") << 1
                                   << "it holds bytes that are not UTF-8 text"
                                   << "";
        QTest::newRow("no INI") << QByteArray("[ports]\ncom1 /nonexistent/tty\n") << 1
                                << "line 2 is none of key=value, [section] or ; comment"
                                << "";
        QTest::newRow("a list")
            << QByteArray("[ports]\ncom1=/nonexistent/tty,x\n") << 1
            << "com1 holds a list (/nonexistent/tty, x), not one device path; put a path "
               "with a comma in double quotes"
            << "";
        QTest::newRow("a byte array") << QByteArray("[ports]\ncom2=@ByteArray(/nonexistent/tty)\n")
                                      << 2 << "com2 holds no device path"
                                      << "";
        QTest::newRow("quoted path with a comma")
            << QByteArray("[ports]\ncom1=\"/nonexistent/a,b\"\n") << 1 << ""
            << "/nonexistent/a,b";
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
            QVERIFY(QDir().mkpath(file.section(QLatin1Char('/'), 0, -2)));
            if (contents == "<folder>") {
                QVERIFY(QDir().mkpath(file));
            } else {
                QFile f(file);
                QVERIFY(f.open(QIODevice::WriteOnly));
                f.write(contents == "<unreadable>" ? QByteArray("[ports]\ncom1=/nonexistent/tty\n")
                                                   : contents);
                f.close();
                if (contents == "<unreadable>") {
                    QVERIFY(f.setPermissions(QFileDevice::WriteOwner));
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
            const QString refusal =
                QStringLiteral("cannot use the settings file %1 for --com %2: %3")
                    .arg(file, QString::number(com), reason);
            if (asJson) {
                const QJsonObject got = jsonOf(run.out);
                QCOMPARE(got.value(QStringLiteral("status")).toString(), QStringLiteral("usage"));
                QCOMPARE(got.value(QStringLiteral("command")).toString(), QStringLiteral("clear"));
                if (reason.isEmpty()) {
                    QCOMPARE(got.value(QStringLiteral("port")).toString(), port);
                    QVERIFY2(got.value(QStringLiteral("message")).toString().contains("--yes"),
                             qPrintable(context));
                } else {
                    QCOMPARE(got, usageObject(QStringLiteral("clear"), refusal));
                }
            } else if (reason.isEmpty()) {
                QVERIFY2(run.err.contains("--yes"), qPrintable(context));
            } else {
                QCOMPARE(QString::fromUtf8(run.err),
                         QStringLiteral("quar-zt-cli: %1\n").arg(refusal));
                QCOMPARE(run.out, QByteArray());
            }
        }
    }

    // --com opens the device the settings file remembers for that choice.
    void comFollowsTheSettingsFile() {
        sim::SimReader sim;
        quick(sim);
        Cli cli;
        QVERIFY(QDir().mkpath(cli.settingsFile().section(QLatin1Char('/'), 0, -2)));
        QFile f(cli.settingsFile());
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("[ports]\ncom2=" + QByteArray::fromStdString(sim.portName()) + '\n');
        f.close();
        const CliRun run = cli.run({"identify", "--com", "2", "--json"});
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(jsonOf(run.out).value(QStringLiteral("port")).toString(),
                 QString::fromStdString(sim.portName()));
        QTRY_COMPARE_WITH_TIMEOUT(framesOf(sim), QStringLiteral("V\\r V\\r p\\r"), 10000);
    }

    // Without a port: one message, with the way out as its detail line
    // (the JSON's detail: the commands table).
    void noPortOneMessage() {
        Cli cli;
        const CliRun run = cli.run({"identify"});
        QCOMPARE(run.exitCode, 2);
        QCOMPARE(run.out, QByteArray());
        QCOMPARE(run.err, QByteArray("you must select a comm port\n"
                                     "give --port DEVICE or --com 1|2\n"));
    }

    // Help names the program, not the path it was started by.
    void helpNamesTheProgram() {
        Cli cli;
        const CliRun run = cli.run({"--help"});
        QCOMPARE(run.exitCode, 0);
        QVERIFY2(run.out.startsWith("Usage: quar-zt-cli [options]"), run.out.left(100).constData());
    }
};

QTEST_GUILESS_MAIN(CliTest)
#include "cli_test.moc"
