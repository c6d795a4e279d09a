// quar-zt-cli as a process against simulated readers: what each command
// prints, reports as JSON, exits with and sends; signals mid-upload and while
// blocked outside the exchanges; where an upload may go, and what one that
// fails or runs out of room leaves; two processes on one port and other
// programs' lock files, under every name of the port; destructive commands
// without a terminal.

#include "cli_process.h"
#include "line_text.h"
#include "messages.h"
#include "port_lock.h"
#include "record_format.h"
#include "scratch_pty.h"
#include "sim_reader.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSysInfo>
#include <QTest>

#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>

using namespace std::chrono_literals;

namespace {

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
        bytes += files::recordLine(QByteArray::fromStdString(r));
    return bytes;
}

// How many record requests went out.
int recordRequests(const sim::SimReader& reader) {
    int n = 0;
    for (const std::string& f : reader.commands())
        n += f == "l\r" ? 1 : 0;
    return n;
}

// The process sleeps with its handlers for the termination signals in
// place: blocked in a wait that only a signal can end.
bool blockedWithHandlers(pid_t pid) {
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return false;
    bool sleeping = false;
    quint64 caught = 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("State:"))
            sleeping = line.contains("(sleeping)");
        if (line.startsWith("SigCgt:"))
            caught = line.mid(7).trimmed().toULongLong(nullptr, 16);
    }
    const quint64 termination =
        (1ULL << (SIGHUP - 1)) | (1ULL << (SIGINT - 1)) | (1ULL << (SIGTERM - 1));
    return sleeping && (caught & termination) == termination;
}

// A pipe of the test's own, to be a process's standard output that nobody
// reads. The test keeps both ends: the reader never goes away.
class Pipe {
public:
    Pipe() {
        if (::pipe2(m_ends, O_CLOEXEC) != 0)
            m_ends[0] = m_ends[1] = -1;
    }
    ~Pipe() {
        for (const int fd : m_ends) {
            if (fd >= 0)
                ::close(fd);
        }
    }
    Pipe(const Pipe&) = delete;
    Pipe& operator=(const Pipe&) = delete;

    bool ok() const { return m_ends[1] >= 0; }
    // For Cli::setChildSetup.
    std::function<void()> asStandardOutput() const {
        return [fd = m_ends[1]] { ::dup2(fd, STDOUT_FILENO); };
    }
    // What is in the pipe, read without waiting.
    QByteArray readAll() const {
        QByteArray bytes;
        char buffer[4096];
        pollfd in{m_ends[0], POLLIN, 0};
        while (::poll(&in, 1, 0) == 1) {
            const ssize_t n = ::read(m_ends[0], buffer, sizeof buffer);
            if (n <= 0)
                break;
            bytes.append(buffer, n);
        }
        return bytes;
    }
    // A writer would have to wait for room.
    bool full() const {
        pollfd out{m_ends[1], POLLOUT, 0};
        return ::poll(&out, 1, 0) == 0;
    }

private:
    int m_ends[2] = {-1, -1};
};

// What the whole folder holds, sorted, hidden files too.
QStringList folderEntries(const QString& folder) {
    return QDir(folder).entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

QByteArray fileBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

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

// What a run is blocked on when the signal comes.
enum class Blocked { PasswordStdin, PasswordFifo, FullStandardOutput };
Q_DECLARE_METATYPE(Blocked)

// What is put at the upload file's name before the run.
enum class Placed { Nothing, Folder, Fifo, LinkToDevice };
Q_DECLARE_METATYPE(Placed)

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

    // A termination signal mid-upload stops at once, as closing the window
    // does: the port is free again, the file ends with a whole record line,
    // and nothing goes out after the signal.
    // A later signal never replaces the first.
    void signalMidUpload_data() {
        QTest::addColumn<QList<int>>("sent");
        QTest::addColumn<int>("exitCode");
        QTest::newRow("SIGINT") << QList<int>{SIGINT} << 130;
        QTest::newRow("SIGTERM") << QList<int>{SIGTERM} << 143;
        QTest::newRow("SIGHUP") << QList<int>{SIGHUP} << 129;
        QTest::newRow("SIGTERM, then SIGINT") << QList<int>{SIGTERM, SIGINT} << 143;
    }
    void signalMidUpload() {
        QFETCH(QList<int>, sent);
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
        for (const int signal : sent)
            QCOMPARE(::kill(cli.pid(), signal), 0);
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

    // A signal while the password's proof has the reader unlocked waits for
    // the lock; a lock that does not read back is said with its own exit
    // code, never hidden behind the signal's.
    void signalDuringProofLockNotReadBack() {
        sim::ReaderState state;
        state.passwordProtected = true;
        state.password = "12345";
        sim::SimReader sim(state);
        // A slow line and reader keep the proof going well after the signal
        // (each answer still well within its time-out).
        sim.setByteTime(5ms);
        sim.setTurnaround(40ms);
        sim.setFault("p", replyWith("0\r", true), 3, 1);
        Cli cli;
        QVERIFY(writeFile(cli.path(QStringLiteral("pw")), "12345\nabc\n"));
        cli.start({"password", "--password-file", "pw", "--json", "--port",
                   QString::fromStdString(sim.portName())});
        const std::string unlock("\0$abc       \r", 13);
        QVERIFY(sim.waitFor(
            [&](const std::string& r) { return r.find(unlock) != std::string::npos; }, 60s));
        QCOMPARE(::kill(cli.pid(), SIGTERM), 0);
        const CliRun run = cli.finish();
        QVERIFY2(run.exitCode == 6, run.out.constData());
        const QJsonObject got = jsonOf(run.out);
        QCOMPARE(got.value(QStringLiteral("status")).toString(),
                 QStringLiteral("communication-error"));
        QCOMPARE(got.value(QStringLiteral("message")).toString(),
                 QString::fromLatin1(words::messages::notLockedAgain));
        QTRY_COMPARE_WITH_TIMEOUT(framesOf(sim).count(QStringLiteral("\\0$")), 3, 10000);
        QVERIFY(portReleased(sim));
    }

    // A signal ends a wait outside the reader's exchanges as it ends one
    // for a reply: standard input left open by its writer, a named pipe
    // nobody opens, standard output nobody reads. The run ends with the
    // signal's code, the port free and no lock file left.
    void signalWhileBlocked_data() {
        QTest::addColumn<Blocked>("blocked");
        QTest::addColumn<int>("signal");
        const std::pair<const char*, Blocked> cases[] = {
            {"password on standard input", Blocked::PasswordStdin},
            {"password file, a named pipe", Blocked::PasswordFifo},
            {"upload to a full pipe", Blocked::FullStandardOutput},
        };
        const std::pair<const char*, int> signals_[] = {
            {"SIGINT", SIGINT}, {"SIGTERM", SIGTERM}, {"SIGHUP", SIGHUP}};
        for (const auto& [label, blocked] : cases) {
            for (const auto& [name, number] : signals_)
                QTest::addRow("%s, %s", label, name) << blocked << number;
        }
    }
    void signalWhileBlocked() {
        QFETCH(Blocked, blocked);
        QFETCH(int, signal);
        sim::ReaderState state;
        // More than any pipe holds: 115 bytes a line.
        state.records.assign(3000, std::string(100, 'x'));
        sim::SimReader sim(state);
        sim.setByteTime(0us);
        sim.setTurnaround(0us);
        const QString device = QString::fromStdString(sim.portName());
        Cli cli;
        Pipe out;
        QVERIFY(out.ok());
        switch (blocked) {
        case Blocked::PasswordStdin:
            cli.start({"password", "--password-stdin", "--json", "--port", device}, {}, true);
            break;
        case Blocked::PasswordFifo:
            QCOMPARE(::mkfifo(QFile::encodeName(cli.path(QStringLiteral("pw"))).constData(), 0600),
                     0);
            cli.start({"password", "--password-file", "pw", "--json", "--port", device});
            break;
        case Blocked::FullStandardOutput:
            cli.setChildSetup(out.asStandardOutput());
            cli.start({"upload", "-", "--json", "--port", device});
            // Full, the pipe stops the upload within a few records.
            QTRY_VERIFY_WITH_TIMEOUT(out.full(), 60000);
            break;
        }
        // Asleep, and no record request between two looks: blocked for good,
        // not waiting for a reply.
        int requests = -1;
        const auto stopped = [&] {
            const int before = std::exchange(requests, recordRequests(sim));
            return before == requests && blockedWithHandlers(cli.pid());
        };
        QTRY_VERIFY_WITH_TIMEOUT(stopped(), 60000);
        QCOMPARE(::kill(cli.pid(), signal), 0);
        const CliRun run = cli.finish();
        QVERIFY2(run.exitCode == 128 + signal, run.err.constData());
        const QJsonObject got = jsonOf(blocked == Blocked::FullStandardOutput ? run.err : run.out);
        QCOMPARE(got.value(QStringLiteral("status")).toString(), QStringLiteral("cancelled"));
        QVERIFY(portReleased(sim));
        QVERIFY(noLockLeft(sim));
        if (blocked == Blocked::FullStandardOutput) {
            // Whole lines, and no request past the one whose record waited.
            const QByteArray records = out.readAll();
            const qsizetype lines = records.count("\r\r\n");
            QCOMPARE(records, files::recordLine(QByteArray(100, 'x')).repeated(lines));
            QVERIFY2(recordRequests(sim) <= lines + 1, qPrintable(QString::number(lines)));
        } else {
            QVERIFY2(sim.received().empty(), qPrintable(framesOf(sim)));
        }
    }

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
        QVERIFY(!terminal.path().isEmpty());
        file.replace(QStringLiteral("%pty"), terminal.path());
        Cli cli;
        QVERIFY(QDir().mkpath(cli.path(QStringLiteral("config"))));
        const CliRun run = cli.run({"password", "--password-file", file, "--json", "--port",
                                    QString::fromStdString(sim.portName())});
        QCOMPARE(run.exitCode, 2);
        const QJsonObject got = jsonOf(run.out);
        QCOMPARE(got.value(QStringLiteral("status")).toString(), QStringLiteral("usage"));
        QCOMPARE(got.value(QStringLiteral("message")).toString(),
                 QStringLiteral("cannot read %1: not a regular file or a pipe").arg(file));
        QVERIFY(sim.received().empty());
    }

    // The upload file is checked before the port is opened: what cannot
    // become a plain file of records is refused, nothing is opened or left
    // there, and the reader hears nothing.
    void uploadTargetRefused_data() {
        QTest::addColumn<QString>("target");
        QTest::addColumn<Placed>("placed");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("message"); // pattern for the JSON message
        const QString notCreated = QStringLiteral("The upload file %1 could not be created: %2");
        // Not a plain file; /dev itself is refused to a user who may not write there.
        const QString notPlain = QStringLiteral("(not a regular file|Permission denied)");
        QTest::newRow("empty name")
            << "" << Placed::Nothing << 2 << "upload needs a file name \\(- for standard output\\)";
        QTest::newRow("missing folder")
            << "missing/out.txt" << Placed::Nothing << 7
            << notCreated.arg("missing/out\\.txt", "No such file or directory");
        QTest::newRow("folder") << "out" << Placed::Folder << 7
                                << notCreated.arg("out", "not a regular file");
        QTest::newRow("named pipe, nobody reading")
            << "out" << Placed::Fifo << 7 << notCreated.arg("out", "not a regular file");
        QTest::newRow("device") << "/dev/null" << Placed::Nothing << 7
                                << notCreated.arg("/dev/null", notPlain);
        QTest::newRow("link to a device")
            << "out" << Placed::LinkToDevice << 7 << notCreated.arg("out", notPlain);
        QTest::newRow("standard error")
            << "/dev/stderr" << Placed::Nothing << 2
            << "the upload file /dev/stderr is standard error, which carries the messages";
        const QString longName = QString(300, QLatin1Char('a'));
        QTest::newRow("name too long")
            << longName << Placed::Nothing << 7 << notCreated.arg(longName, "File name too long");
    }
    void uploadTargetRefused() {
        QFETCH(QString, target);
        QFETCH(Placed, placed);
        QFETCH(int, exitCode);
        QFETCH(QString, message);
        sim::ReaderState state;
        state.records = sampleRecords(3);
        sim::SimReader sim(state);
        quick(sim);
        Cli cli;
        const QByteArray at = QFile::encodeName(cli.path(QStringLiteral("out")));
        switch (placed) {
        case Placed::Nothing:
            break;
        case Placed::Folder:
            QCOMPARE(::mkdir(at.constData(), 0755), 0);
            break;
        case Placed::Fifo:
            QCOMPARE(::mkfifo(at.constData(), 0644), 0);
            break;
        case Placed::LinkToDevice:
            QCOMPARE(::symlink("/dev/null", at.constData()), 0);
            break;
        }
        const QStringList before = folderEntries(cli.path(QString()));
        const CliRun run =
            cli.run({"upload", target, "--json", "--port", QString::fromStdString(sim.portName())});
        QVERIFY2(run.exitCode == exitCode, run.out.constData());
        const QJsonObject got = jsonOf(run.out);
        QCOMPARE(got.value(QStringLiteral("status")).toString(),
                 exitCode == 2 ? QStringLiteral("usage") : QStringLiteral("file-error"));
        const QString said = got.value(QStringLiteral("message")).toString();
        QVERIFY2(
            QRegularExpression(QRegularExpression::anchoredPattern(message)).match(said).hasMatch(),
            qPrintable(said));
        QVERIFY2(sim.received().empty(), qPrintable(framesOf(sim)));
        QCOMPARE(folderEntries(cli.path(QString())), before);
    }

    // Standard output under any of its names takes the records, as "-"
    // does; the messages go to standard error.
    void uploadToStandardOutputByName_data() {
        QTest::addColumn<QString>("target");
        QTest::newRow("/dev/stdout") << "/dev/stdout";
        QTest::newRow("/proc/self/fd/1") << "/proc/self/fd/1";
        QTest::newRow("the redirected file's own name") << "records.txt";
    }
    void uploadToStandardOutputByName() {
        QFETCH(QString, target);
        sim::ReaderState state;
        state.records = sampleRecords(3);
        sim::SimReader sim(state);
        quick(sim);
        Cli cli;
        cli.process().setStandardOutputFile(cli.path(QStringLiteral("records.txt")));
        const CliRun run =
            cli.run({"upload", target, "--port", QString::fromStdString(sim.portName())});
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(fileBytes(cli.path(QStringLiteral("records.txt"))), linesOf(state.records));
        QCOMPARE(QString::fromUtf8(run.err),
                 QStringLiteral("Upload Complete\nRecords: 3\nFile: %1\n").arg(target));
        QCOMPARE(folderEntries(cli.path(QString())), QStringList{QStringLiteral("records.txt")});
    }

    // A link stays a link: the file it leads to gets the records, also one
    // that is not there yet.
    void uploadThroughALink_data() {
        QTest::addColumn<bool>("dangling");
        QTest::newRow("to a file") << false;
        QTest::newRow("to nothing yet") << true;
    }
    void uploadThroughALink() {
        QFETCH(bool, dangling);
        sim::ReaderState state;
        state.records = sampleRecords(3);
        sim::SimReader sim(state);
        quick(sim);
        Cli cli;
        QVERIFY(QDir().mkpath(cli.path(QStringLiteral("data"))));
        if (!dangling)
            QVERIFY(
                writeFile(cli.path(QStringLiteral("data/real.txt")), linesOf(sampleRecords(7))));
        QVERIFY(QFile::link(QStringLiteral("data/real.txt"), cli.path(QStringLiteral("out.txt"))));
        const CliRun run =
            cli.run({"upload", "out.txt", "--port", QString::fromStdString(sim.portName())});
        QCOMPARE(run.exitCode, 0);
        const QFileInfo link(cli.path(QStringLiteral("out.txt")));
        QVERIFY(link.isSymLink());
        QCOMPARE(link.symLinkTarget(),
                 QFileInfo(cli.path(QStringLiteral("data/real.txt"))).absoluteFilePath());
        QCOMPARE(fileBytes(cli.path(QStringLiteral("data/real.txt"))), linesOf(state.records));
        QCOMPARE(folderEntries(cli.path(QStringLiteral("data"))),
                 QStringList{QStringLiteral("real.txt")});
    }

    // An upload that fails leaves an earlier file byte for byte as it was;
    // the records received are beside it, and the JSON says where.
    void failedUploadKeepsTheEarlierFile_data() {
        QTest::addColumn<bool>("hangUp"); // else the third reply is cut short
        QTest::newRow("hang-up") << true;
        QTest::newRow("reply cut short") << false;
    }
    void failedUploadKeepsTheEarlierFile() {
        QFETCH(bool, hangUp);
        sim::ReaderState state;
        state.records = sampleRecords(5);
        sim::SimReader sim(state);
        quick(sim);
        sim::Fault fault;
        fault.hangUp = hangUp;
        fault.cutAfter = 1;
        sim.setFault("l", fault, 2);
        Cli cli;
        const QString file = cli.path(QStringLiteral("out.txt"));
        const QByteArray earlier = linesOf({"EARLIER1", "EARLIER2", "EARLIER3"});
        QVERIFY(writeFile(file, earlier));
        const QString device = QString::fromStdString(sim.portName());
        const CliRun run = cli.run({"upload", "out.txt", "--json", "--port", device});
        QCOMPARE(run.exitCode, 6);
        QCOMPARE(fileBytes(file), earlier);
        const QString partial = QFileInfo(file).canonicalFilePath() + QStringLiteral(".partial");
        QCOMPARE(fileBytes(partial), linesOf(sampleRecords(2)));
        const QJsonObject got = jsonOf(run.out);
        QCOMPARE(got.value(QStringLiteral("status")).toString(),
                 QStringLiteral("communication-error"));
        QCOMPARE(got.value(QStringLiteral("partialFile")).toString(), partial);
        QCOMPARE(got.value(QStringLiteral("records")).toInt(), 2);
        QVERIFY2(got.value(QStringLiteral("detail")).toString().contains(device),
                 run.out.constData());
        QCOMPARE(folderEntries(cli.path(QString())),
                 (QStringList{QStringLiteral("out.txt"), QStringLiteral("out.txt.partial")}));
    }

    // What standard output cannot take is a failure: the run does not end
    // as done, and says why on standard error. One closed when the program
    // started is said so, and nothing else takes its place.
    void outputFailure_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<bool>("closed"); // else a full disk
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("said"); // on standard error
        const QString noSpace =
            QStringLiteral("quar-zt-cli: cannot write to standard output: No space left on "
                           "device\n");
        const QString closed = QStringLiteral(
            "quar-zt-cli: cannot write to standard output: it was closed when the program "
            "started\n");
        QTest::newRow("identify") << QStringList{"identify"} << false << 7 << noSpace;
        QTest::newRow("identify, JSON")
            << QStringList{"identify", "--json"} << false << 7 << noSpace;
        QTest::newRow("upload -") << QStringList{"upload", "-"} << false << 7
                                  << "The upload file standard output could not be written: No "
                                     "space left on device\n";
        QTest::newRow("identify, closed") << QStringList{"identify"} << true << 7 << closed;
        QTest::newRow("identify, JSON, closed")
            << QStringList{"identify", "--json"} << true << 7 << closed;
        QTest::newRow("upload -, closed")
            << QStringList{"upload", "-"} << true << 2
            << "quar-zt-cli: the upload file - is standard output, which was closed when the "
               "program started\n";
    }
    void outputFailure() {
        QFETCH(QStringList, args);
        QFETCH(bool, closed);
        QFETCH(int, exitCode);
        QFETCH(QString, said);
        sim::ReaderState state;
        state.records = sampleRecords(3);
        sim::SimReader sim(state);
        quick(sim);
        Cli cli;
        if (closed)
            cli.setChildSetup([] { ::close(STDOUT_FILENO); });
        else
            cli.process().setStandardOutputFile(QStringLiteral("/dev/full"));
        const CliRun run =
            cli.run(args << QStringLiteral("--port") << QString::fromStdString(sim.portName()));
        QVERIFY2(run.exitCode == exitCode, run.err.constData());
        QVERIFY2(QString::fromUtf8(run.err).contains(said), run.err.constData());
        if (closed && exitCode == 2)
            QVERIFY(sim.received().empty());
        QVERIFY(portReleased(sim));
        QVERIFY(noLockLeft(sim));
    }

    // A file-size limit ends the upload with the system's reason: the file
    // holds the whole lines that fitted, and the run ends in order.
    void fileSizeLimit() {
        sim::ReaderState state;
        state.records = sampleRecords(20); // 17 bytes a line
        sim::SimReader sim(state);
        quick(sim);
        Cli cli;
        cli.setChildSetup([] {
            const rlimit limit{200, 200};
            ::setrlimit(RLIMIT_FSIZE, &limit);
        });
        const CliRun run = cli.run(
            {"upload", "out.txt", "--json", "--port", QString::fromStdString(sim.portName())});
        QVERIFY2(run.exitCode == 7, run.err.constData());
        const QJsonObject got = jsonOf(run.out);
        QCOMPARE(got.value(QStringLiteral("status")).toString(), QStringLiteral("file-error"));
        QVERIFY2(got.value(QStringLiteral("message")).toString().contains("File too large"),
                 run.out.constData());
        // The reason once; the detail names the device.
        QCOMPARE(got.value(QStringLiteral("detail")).toString(),
                 QStringLiteral("Device: ") + QString::fromStdString(sim.portName()));
        QCOMPARE(got.value(QStringLiteral("records")).toInt(), 200 / 17);
        QCOMPARE(fileBytes(cli.path(QStringLiteral("out.txt"))), linesOf(sampleRecords(200 / 17)));
        QVERIFY(portReleased(sim));
        QVERIFY(noLockLeft(sim));
    }

    // A reader that never says END is stopped at the count limit, said as
    // such, with every record received in the file.
    void countLimit() {
        sim::SimReader sim;
        sim.setByteTime(0us);
        sim.setTurnaround(0us);
        sim.setFault("l", replyWith("REC\r", true));
        Cli cli;
        const CliRun run = cli.run(
            {"upload", "out.txt", "--json", "--port", QString::fromStdString(sim.portName())});
        QVERIFY2(run.exitCode == 8, run.err.constData());
        const QJsonObject got = jsonOf(run.out);
        QCOMPARE(got.value(QStringLiteral("status")).toString(), QStringLiteral("count-limit"));
        QCOMPARE(got.value(QStringLiteral("records")).toInt(), 32768);
        const QByteArray line = files::recordLine("REC");
        QCOMPARE(fileBytes(cli.path(QStringLiteral("out.txt"))), line.repeated(32768));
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
        QTest::newRow("UTF-8 with a byte-order mark")
            << QByteArray("\xef\xbb\xbf[ports]\ncom1=/nonexistent/tty\xc3\xa9\n") << 1 << ""
            << QStringLiteral("/nonexistent/tty\u00e9");
        QTest::newRow("UTF-16")
            << QByteArray("\xff\xfe[\0p\0o\0r\0t\0s\0]\0\n\0", 18) << 1
            << "it is saved as UTF-16 (\"Unicode\") text; save it as UTF-8 (in Notepad: Save "
               "As, Encoding UTF-8)"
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

    // --com opens the device the settings file remembers for that choice,
    // and only that one.
    void comFollowsTheSettingsFile_data() {
        QTest::addColumn<int>("com");
        QTest::newRow("--com 1") << 1;
        QTest::newRow("--com 2") << 2;
    }
    void comFollowsTheSettingsFile() {
        QFETCH(int, com);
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
        QTRY_COMPARE_WITH_TIMEOUT(framesOf(chosen), QStringLiteral("V\\r V\\r p\\r"), 10000);
        QVERIFY2(other.received().empty(), qPrintable(framesOf(other)));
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
