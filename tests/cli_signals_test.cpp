// quar-zt-cli and the termination signals: mid-upload, while the password's
// proof has the reader unlocked, and while blocked outside the exchanges on a
// password or a standard output nobody reads.

#include "cli_process.h"
#include "cli_records.h"
#include "line_text.h"
#include "messages.h"
#include "sim_reader.h"

#include <QFile>
#include <QJsonObject>
#include <QTest>

#include <csignal>
#include <fcntl.h>
#include <functional>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

using namespace std::chrono_literals;

namespace {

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

} // namespace

// What a run is blocked on when the signal comes.
enum class Blocked { PasswordStdin, PasswordFifo, FullStandardOutput };
Q_DECLARE_METATYPE(Blocked)

class CliSignalsTest : public QObject {
    Q_OBJECT
private slots:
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
};

QTEST_GUILESS_MAIN(CliSignalsTest)
#include "cli_signals_test.moc"
