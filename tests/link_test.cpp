// The serial link against a simulated reader over a pseudo-terminal.

#include "port_lock.h"
#include "reader_link.h"
#include "sim_reader.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <cstring>
#include <optional>
#include <thread>

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {
std::size_t bytesSent(const sim::SimReader& reader) {
    const auto trace = reader.trace();
    return std::count_if(trace.begin(), trace.end(),
                         [](const sim::LineByte& b) { return !b.fromHost; });
}

// Sends bytes from the reader and waits until all of them are on the line.
void injectAndWait(sim::SimReader& reader, const std::string& bytes) {
    const std::size_t before = bytesSent(reader);
    reader.inject(bytes);
    QTRY_VERIFY_WITH_TIMEOUT(bytesSent(reader) >= before + bytes.size(), 10000);
}

// A process that has ended: its PID names no process any more.
qint64 endedPid() {
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(0);
    ::waitpid(child, nullptr, 0);
    return child;
}

enum class Planted { File, Folder, Fifo, Nothing };
enum class Verdict { Free, Held, Unreadable };

constexpr uid_t kNobody = 65534;

// heldLock asked by an account that may not signal the lock's process: a
// child that drops to nobody (the suite runs as root, which may signal any).
// The answer comes back through a pipe, one field a line.
std::optional<serial::PortLock> heldLockAsNobody(const QString& device, const QStringList& folders,
                                                 bool& asked) {
    asked = false;
    int ends[2];
    if (::pipe(ends) != 0)
        return std::nullopt;
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(ends[0]);
        QByteArray said = "refused";
        if (::setgroups(0, nullptr) == 0 && ::setgid(kNobody) == 0 && ::setuid(kNobody) == 0) {
            const auto lock = serial::heldLock(device, folders);
            said = !lock ? QByteArray("free")
                         : "held\n" + lock->file.toUtf8() + '\n' + QByteArray::number(lock->pid) +
                               '\n' + lock->program.toUtf8() + '\n' + lock->problem.toUtf8();
        }
        [[maybe_unused]] const ssize_t n = ::write(ends[1], said.constData(), size_t(said.size()));
        ::_exit(0);
    }
    ::close(ends[1]);
    QByteArray said;
    char buffer[512];
    for (ssize_t n; (n = ::read(ends[0], buffer, sizeof buffer)) != 0;) {
        if (n > 0)
            said.append(buffer, n);
        else if (errno != EINTR)
            break;
    }
    ::close(ends[0]);
    ::waitpid(child, nullptr, 0);
    const QList<QByteArray> fields = said.split('\n');
    asked = said == "free" || (fields.size() == 5 && fields[0] == "held");
    if (!asked || said == "free")
        return std::nullopt;
    return serial::PortLock{QString::fromUtf8(fields[1]), fields[2].toLongLong(),
                            QString::fromUtf8(fields[3]), QString::fromUtf8(fields[4])};
}

// Steps a thread takes while the link waits: after a pause, bytes from the
// reader, or one of the two actions below.
using Script = std::vector<std::pair<std::chrono::milliseconds, std::string>>;
const std::string kAbort = "<abort>";
const std::string kHangUp = "<hang up>";
constexpr int kForever = 600'000; // ms, beyond the suite's own time limit
enum class Ending { Reply, TimedOut, LineLost, Aborted };

// The line settings of the link's end of a pseudo-terminal, seen through a
// descriptor of its own opened before the link's (which then bars others).
class SlaveSettings {
public:
    explicit SlaveSettings(const std::string& path)
        : m_fd(::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC)) {}
    ~SlaveSettings() {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    SlaveSettings(const SlaveSettings&) = delete;
    SlaveSettings& operator=(const SlaveSettings&) = delete;
    bool valid() const { return m_fd >= 0; }
    bool canonical() const {
        termios t{};
        return ::tcgetattr(m_fd, &t) == 0 && (t.c_lflag & ICANON);
    }

private:
    int m_fd;
};

struct Line {
    Line() { reader.setByteTime(0us); }
    QString device() const { return QString::fromStdString(reader.portName()); }
    sim::SimReader reader;
    serial::ReaderLink link;
    QObject context; // timers set on it die with the line
};
} // namespace

Q_DECLARE_METATYPE(Planted)
Q_DECLARE_METATYPE(Script)
Q_DECLARE_METATYPE(Ending)
Q_DECLARE_METATYPE(Verdict)

class LinkTest : public QObject {
    Q_OBJECT
private slots:
    void getinput_data() {
        QTest::addColumn<QByteArray>("incoming");
        QTest::addColumn<int>("numchars");
        QTest::addColumn<bool>("result");
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QByteArray>("leftWaiting");
        const QByteArray thirty(30, 'a');
        QTest::newRow("30 chars and CR") << thirty + "\r" << 100 << true << thirty << QByteArray();
        QTest::newRow("7 waiting, take 5")
            << QByteArray("1234567\r") << 5 << true << QByteArray("12345") << QByteArray("67\r");
        QTest::newRow("nothing") << QByteArray() << 100 << false << QByteArray() << QByteArray();
        QTest::newRow("3 then silence")
            << QByteArray("abc") << 100 << false << QByteArray("abc") << QByteArray();
        QTest::newRow("bare CR") << QByteArray("\r") << 100 << true << QByteArray() << QByteArray();
        QTest::newRow("LF kept") << QByteArray("ab\n\r") << 100 << true << QByteArray("ab\n")
                                 << QByteArray();
        QTest::newRow("NUL and high bytes kept") << QByteArray("a\0\xff\x80z\r", 6) << 100 << true
                                                 << QByteArray("a\0\xff\x80z", 5) << QByteArray();
        QTest::newRow("after CR stays")
            << QByteArray("ok\rnext") << 100 << true << QByteArray("ok") << QByteArray("next");
    }
    void getinput() { checkGetinput(true); }
    // The same on the device's own wait, as the command line has it.
    void getinputOnDevice_data() { getinput_data(); }
    void getinputOnDevice() { checkGetinput(false); }

    // A link waits as the window needs only on the main thread.
    void pumpsOnlyOnTheMainThread() {
        Line line;
        QVERIFY(line.link.pumpsEvents());
        line.link.setPumpsEvents(false);
        QVERIFY(!line.link.pumpsEvents());
        bool elsewhere = true;
        std::thread([&elsewhere] { elsewhere = serial::ReaderLink().pumpsEvents(); }).join();
        QVERIFY(!elsewhere);
    }

    // What happens to a wait on the device while it sleeps, done from another
    // thread. The time-outs that must not run out are far longer than the
    // test may take, so a wait that is not woken hangs the suite instead.
    void waitOnDevice_data() {
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<Script>("script");
        QTest::addColumn<int>("timeoutMs");
        QTest::addColumn<bool>("shielded");
        QTest::addColumn<Ending>("ending");
        QTest::addColumn<QByteArray>("reply");
        // Each gap is under the time-out, their sum over it: the wait after
        // the burst is measured from the burst, not from the wait before it.
        QTest::newRow("burst, then the rest inside its time-out")
            << QByteArray() << Script{{1200ms, "abc"}, {1200ms, "d\r"}} << 2000 << false
            << Ending::Reply << QByteArray("abcd");
        QTest::newRow("burst, then a gap past the time-out")
            << QByteArray() << Script{{50ms, "abc"}, {900ms, "d\r"}} << 300 << false
            << Ending::TimedOut << QByteArray("abc");
        QTest::newRow("abort") << QByteArray("ab") << Script{{50ms, kAbort}} << kForever << false
                               << Ending::Aborted << QByteArray("ab");
        QTest::newRow("abort held back by a shield")
            << QByteArray() << Script{{50ms, kAbort}, {100ms, "ok\r"}} << kForever << true
            << Ending::Reply << QByteArray("ok");
        QTest::newRow("hang-up") << QByteArray("ab") << Script{{50ms, kHangUp}} << kForever << false
                                 << Ending::LineLost << QByteArray("ab");
    }
    void waitOnDevice() {
        QFETCH(QByteArray, before);
        QFETCH(Script, script);
        QFETCH(int, timeoutMs);
        QFETCH(bool, shielded);
        QFETCH(Ending, ending);
        QFETCH(QByteArray, reply);
        Line line;
        line.link.setPumpsEvents(false);
        QVERIFY(line.link.open(line.device()));
        injectAndWait(line.reader, before.toStdString());
        std::optional<serial::ReaderLink::Shield> shield;
        if (shielded)
            shield.emplace(line.link);

        std::jthread actor([&] {
            for (const auto& [after, what] : script) {
                std::this_thread::sleep_for(after);
                if (what == kAbort)
                    line.link.abort();
                else if (what == kHangUp)
                    line.reader.hangUp();
                else
                    line.reader.inject(what);
            }
        });
        QByteArray data;
        Ending ended = Ending::Aborted;
        try {
            ended = line.link.getinput(data, 100, timeoutMs) ? Ending::Reply
                    : line.link.lineLost()                   ? Ending::LineLost
                                                             : Ending::TimedOut;
        } catch (const serial::LinkAborted&) {
        }
        actor.join();
        QCOMPARE(ended, ending);
        QCOMPARE(data, reply);
        QCOMPARE(line.link.isOpen(), ending != Ending::LineLost);
        QVERIFY(!line.link.timer1().isActive());
    }

    // A long reply awaited by the command line is taken in at its end (the
    // line discipline in canonical mode), the window's byte by byte; either
    // way every byte comes through as sent and the reply ends as it would
    // character by character. The bytes come while the wait is under way.
    void replyWaitedToItsEnd_data() {
        QTest::addColumn<bool>("pumps");
        QTest::addColumn<QByteArray>("incoming");
        QTest::addColumn<int>("numchars");
        QTest::addColumn<bool>("result");
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QByteArray>("leftWaiting");
        // NUL, LF, DEL and the usual erase, kill, interrupt, end-of-file,
        // suspend, stop/start, reprint, next and discard characters.
        const QByteArray special("a\0b\nc\x7f\x03\x04\x15\x17\x1a\x1c\x11\x13\x12\x16\x0f"
                                 "\x80\xfe\xff\0",
                                 21);
        for (const bool pumps : {false, true}) {
            const char* who = pumps ? "window: " : "command line: ";
            const auto row = [&](const char* name) {
                return &(QTest::newRow(qPrintable(QString::fromLatin1(who) + QLatin1String(name)))
                         << pumps);
            };
            *row("special bytes unaltered")
                << special + "z\r" << 100 << true << special + "z" << QByteArray();
            *row("after CR stays")
                << QByteArray("ok\rmore") << 100 << true << QByteArray("ok") << QByteArray("more");
            *row("cut short mid-line")
                << QByteArray("abc") << 100 << false << QByteArray("abc") << QByteArray();
            *row("too long without CR") << QByteArray("0123456789ab") << 10 << true
                                        << QByteArray("0123456789") << QByteArray("ab");
        }
        QTest::newRow("command line: LF ends no reply")
            << false << QByteArray("ab\ncd\rx") << 100 << true << QByteArray("ab\ncd")
            << QByteArray("x");
    }
    void replyWaitedToItsEnd() {
        QFETCH(bool, pumps);
        QFETCH(QByteArray, incoming);
        QFETCH(int, numchars);
        QFETCH(bool, result);
        QFETCH(QByteArray, reply);
        QFETCH(QByteArray, leftWaiting);
        constexpr int kTimeoutMs = 150;
        Line line;
        SlaveSettings settings(line.reader.portName());
        QVERIFY(settings.valid());
        line.link.setPumpsEvents(pumps);
        QVERIFY(line.link.open(line.device()));

        // The command line's wait is in canonical mode before anything comes.
        std::atomic<bool> waited{true};
        std::jthread actor([&] {
            const auto giveUp = std::chrono::steady_clock::now() + 10s;
            while (!pumps && !settings.canonical()) {
                if (std::chrono::steady_clock::now() > giveUp) {
                    waited = false;
                    break;
                }
                std::this_thread::sleep_for(1ms);
            }
            line.reader.inject(incoming.toStdString());
        });
        QByteArray data = "stale";
        const bool ended = line.link.getinput(data, numchars, kTimeoutMs);
        const auto returned = std::chrono::steady_clock::now();
        actor.join();
        QVERIFY(waited);
        QCOMPARE(ended, result);
        QCOMPARE(data, reply);
        if (!result) {
            // Never before the time-out after the last character.
            const auto trace = line.reader.trace();
            QVERIFY(!trace.empty());
            QVERIFY(returned - trace.back().at >= std::chrono::milliseconds(kTimeoutMs));
        }
        if (pumps)
            QVERIFY(!settings.canonical());
        QByteArray rest;
        line.link.getinput(rest, 100, 100);
        QCOMPARE(rest, leftWaiting);
        // Raw again for whatever waits next.
        line.link.drain();
        QVERIFY(!settings.canonical());
    }

private:
    void checkGetinput(bool pumps) {
        QFETCH(QByteArray, incoming);
        QFETCH(int, numchars);
        QFETCH(bool, result);
        QFETCH(QByteArray, reply);
        QFETCH(QByteArray, leftWaiting);
        Line line;
        line.link.setPumpsEvents(pumps);
        QVERIFY(line.link.open(line.device()));
        injectAndWait(line.reader, incoming.toStdString());

        QByteArray data = "stale";
        QElapsedTimer elapsed;
        elapsed.start();
        QCOMPARE(line.link.getinput(data, numchars, 100), result);
        QCOMPARE(data, reply);
        if (!result)
            QVERIFY(elapsed.elapsed() >= 100); // never gives up early
        QCOMPARE(line.link.timer1().isActive(), false);

        QByteArray rest;
        line.link.getinput(rest, 100, 100);
        QCOMPARE(rest, leftWaiting.endsWith('\r') ? leftWaiting.chopped(1) : leftWaiting);
    }

private slots:

    // The time-out bounds the gap before each character, not the whole reply.
    void longReplyAtLineRate() {
        Line line;
        line.reader.setByteTime(1042us);
        QVERIFY(line.link.open(line.device()));
        const std::string reply(500, 'x');
        line.reader.inject(reply + "\r");
        QByteArray data;
        QVERIFY(line.link.getinput(data, 500, 100));
        QCOMPARE(data.size(), 500);
    }

    // A gap longer than the time-out ends the reply there.
    void gapEndsReply() {
        Line line;
        QVERIFY(line.link.open(line.device()));
        injectAndWait(line.reader, "ab");
        QTimer::singleShot(400, &line.context, [&] { line.reader.inject("cd\r"); });
        QByteArray data;
        QVERIFY(!line.link.getinput(data, 100, 100));
        QCOMPARE(data, QByteArray("ab"));
    }

    // Bytes that reached the port before a command never join its reply.
    void drainAndFlushEmptyTheReceiveSide() {
        Line line;
        QVERIFY(line.link.open(line.device()));
        injectAndWait(line.reader, std::string(3000, 's')); // more than Qt's buffer holds
        line.link.drain();
        QByteArray data;
        QVERIFY(!line.link.getinput(data, 10, 100));
        QVERIFY(data.isEmpty());

        injectAndWait(line.reader, "old reply\r");
        line.link.flush();
        injectAndWait(line.reader, "new\r");
        QVERIFY(line.link.getinput(data, 10, 100));
        QCOMPARE(data, QByteArray("new"));
    }

    void drainOnEmptyReturnsAtOnce() {
        Line line;
        QVERIFY(line.link.open(line.device()));
        QElapsedTimer t;
        t.start();
        line.link.drain();
        line.link.flush();
        QVERIFY(t.elapsed() < 1000);
    }

    void sendWritesWholeFrame() {
        Line line;
        QVERIFY(line.link.open(line.device()));
        line.link.send(QByteArray("\0$ab   12345\r", 13));
        line.link.close(); // must not drop what was sent
        QVERIFY(line.reader.waitFor([](const std::string& r) { return r.size() >= 13; }));
        QCOMPARE(line.reader.received(), std::string("\0$ab   12345\r", 13));
    }

    void openFailures() {
        Line line;
        QVERIFY(!line.link.open(QStringLiteral("/nonexistent/port")));
        QVERIFY(!line.link.isOpen());
        QVERIFY(!line.link.openFailure().reason.isEmpty());
        QCOMPARE(line.link.openFailure().kind, serial::OpenError::NotFound);
        QCOMPARE(line.link.openFailure().path, QStringLiteral("/nonexistent/port"));
        QVERIFY(!line.link.open(QString())); // a choice without a device
        QCOMPARE(line.link.openFailure().reason, QStringLiteral("no such port"));
        QVERIFY(line.link.open(line.device()));
        line.link.close();
        QVERIFY(!line.link.isOpen());
        QVERIFY(line.link.open(line.device())); // reopens after a close
        QCOMPARE(line.link.openFailure().kind, serial::OpenError::None);
    }

    // Every spelling of one device opens the one path, the name its lock
    // file is made from; a bare name is a device under /dev/.
    void oneDeviceOnePath_data() {
        // %pty: the reader's /dev/pts/N; %n: its N; %link: a relative link to it
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("opened");
        QTest::newRow("as listed") << "%pty"
                                   << "%pty";
        QTest::newRow("double slash") << "/dev//pts/%n"
                                      << "%pty";
        QTest::newRow("leading double slash") << "//dev/pts/%n"
                                              << "%pty";
        QTest::newRow("dot") << "/dev/./pts/%n"
                             << "%pty";
        QTest::newRow("dot-dot") << "/dev/../dev/pts/%n"
                                 << "%pty";
        QTest::newRow("bare name") << "pts/%n"
                                   << "%pty";
        QTest::newRow("relative link") << "%link"
                                       << "%pty";
        QTest::newRow("missing, bare") << "quar-zt-none"
                                       << "/dev/quar-zt-none";
        QTest::newRow("missing, dot-dot") << "/dev/../dev/./quar-zt-none"
                                          << "/dev/quar-zt-none";
    }
    void oneDeviceOnePath() {
        QFETCH(QString, name);
        QFETCH(QString, opened);
        Line line;
        const QString pty = line.device();
        if (!pty.startsWith(QLatin1String("/dev/pts/")))
            QSKIP("the pseudo-terminal is not under /dev/pts");
        QTemporaryDir dir;
        const QString folder = QFileInfo(dir.path()).canonicalFilePath();
        const QString link = folder + QStringLiteral("/reader");
        QVERIFY(QFile::link(QDir(folder).relativeFilePath(pty), link));
        const auto expand = [&](QString text) {
            return text.replace(QStringLiteral("%pty"), pty)
                .replace(QStringLiteral("%n"), pty.mid(9))
                .replace(QStringLiteral("%link"), link);
        };
        const bool present = opened == QLatin1String("%pty");
        QCOMPARE(line.link.open(expand(name)), present);
        QCOMPARE(line.link.openedPath(), expand(opened));
        if (!present)
            return;
        line.link.send("V\r");
        QVERIFY(line.reader.waitFor([](const std::string& r) { return r == "V\r"; }));
    }

    // A lock file in any of the folders holds the port while its process
    // runs, whichever form it is written in; one that cannot be read or
    // names no process holds it too. Only a lock whose process has ended is
    // left to be replaced.
    void heldLock_data() {
        QTest::addColumn<Planted>("planted");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<Verdict>("verdict");
        QTest::addColumn<QString>("problem");
        QTest::addColumn<bool>("byAnotherUser"); // looked for by an account that is not ours
        const qint64 self = QCoreApplication::applicationPid();
        const qint64 ended = endedPid();
        const auto ascii = [](qint64 pid) { return QString::asprintf("%10lld\n", pid).toLatin1(); };
        const auto serialPort = [](qint64 pid, const char* program) {
            return QByteArray::number(pid) + '\n' + program + "\nhost\n";
        };
        const auto binary = [](qint64 pid) {
            const int value = int(pid);
            return QByteArray(reinterpret_cast<const char*>(&value), sizeof value);
        };
        QTest::newRow("ASCII, running")
            << Planted::File << ascii(self) << Verdict::Held << QString() << false;
        QTest::newRow("ASCII, ended")
            << Planted::File << ascii(ended) << Verdict::Free << QString() << false;
        QTest::newRow("serial port's, running") << Planted::File << serialPort(self, "link_test")
                                                << Verdict::Held << QString() << false;
        QTest::newRow("serial port's, running under another name")
            << Planted::File << serialPort(self, "terminal") << Verdict::Held << QString() << false;
        QTest::newRow("serial port's, ended") << Planted::File << serialPort(ended, "link_test")
                                              << Verdict::Free << QString() << false;
        QTest::newRow("binary, running")
            << Planted::File << binary(self) << Verdict::Held << QString() << false;
        QTest::newRow("binary, ended")
            << Planted::File << binary(ended) << Verdict::Free << QString() << false;
        const QString noProcess = QStringLiteral("it names no process");
        QTest::newRow("empty") << Planted::File << QByteArray() << Verdict::Unreadable << noProcess
                               << false;
        QTest::newRow("PID 0") << Planted::File << ascii(0) << Verdict::Unreadable << noProcess
                               << false;
        QTest::newRow("no number")
            << Planted::File << QByteArray("locked\n") << Verdict::Unreadable << noProcess << false;
        QTest::newRow("folder") << Planted::Folder << QByteArray() << Verdict::Unreadable
                                << QStringLiteral("it is a folder") << false;
        QTest::newRow("FIFO") << Planted::Fifo << QByteArray() << Verdict::Unreadable
                              << QStringLiteral("it is not a regular file") << false;
        QTest::newRow("none") << Planted::Nothing << QByteArray() << Verdict::Free << QString()
                              << false;
        // A live process of another account: that it may not be signalled
        // does not make it ended.
        QTest::newRow("ASCII, running, another user's process")
            << Planted::File << ascii(self) << Verdict::Held << QString() << true;
        QTest::newRow("ASCII, ended, looked for by another user")
            << Planted::File << ascii(ended) << Verdict::Free << QString() << true;
    }
    void heldLock() {
        QFETCH(Planted, planted);
        QFETCH(QByteArray, content);
        QFETCH(Verdict, verdict);
        QFETCH(QString, problem);
        QFETCH(bool, byAnotherUser);
        if (byAnotherUser && ::geteuid() != 0)
            QSKIP("only root can look as another user");
        // Looked for in every folder: the lock is in the last one.
        QTemporaryDir dir;
        const QStringList folders{dir.filePath(QStringLiteral("missing")),
                                  dir.filePath(QStringLiteral("empty")),
                                  dir.filePath(QStringLiteral("locks"))};
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("empty")));
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("locks")));
        const QString file = folders[2] + QStringLiteral("/LCK..pts_7");
        const QByteArray path = QFile::encodeName(file);
        switch (planted) {
        case Planted::File: {
            QFile f(file);
            QVERIFY(f.open(QIODevice::WriteOnly));
            QCOMPARE(f.write(content), content.size());
            break;
        }
        case Planted::Folder:
            QCOMPARE(::mkdir(path.constData(), 0755), 0);
            break;
        case Planted::Fifo:
            QCOMPARE(::mkfifo(path.constData(), 0644), 0);
            break;
        case Planted::Nothing:
            break;
        }

        std::optional<serial::PortLock> lock;
        if (byAnotherUser) {
            // Where nobody may look, nothing would be found at all.
            for (const QString& open : {dir.path(), folders[1], folders[2]})
                QCOMPARE(::chmod(QFile::encodeName(open).constData(), 0755), 0);
            QCOMPARE(::chmod(path.constData(), 0644), 0);
            bool asked = false;
            lock = heldLockAsNobody(QStringLiteral("/dev/pts/7"), folders, asked);
            QVERIFY(asked);
        } else {
            lock = serial::heldLock(QStringLiteral("/dev/pts/7"), folders);
        }
        QCOMPARE(lock.has_value(), verdict != Verdict::Free);
        if (!lock)
            return;
        QCOMPARE(lock->file, file);
        QCOMPARE(lock->problem, problem);
        if (verdict == Verdict::Held) {
            QCOMPARE(lock->pid, QCoreApplication::applicationPid());
            QCOMPARE(lock->program, QStringLiteral("link_test"));
        } else {
            QCOMPARE(lock->pid, 0);
        }
    }

    // The line going away ends the wait like a missing reply, closes the port
    // and leaves nothing spinning.
    void hangUpEndsTheExchange() {
        Line line;
        QVERIFY(line.link.open(line.device()));
        injectAndWait(line.reader, "ab");
        QTimer::singleShot(50, &line.context, [&] { line.reader.hangUp(); });
        QByteArray data;
        QElapsedTimer t;
        t.start();
        QVERIFY(!line.link.getinput(data, 100, 5000));
        QVERIFY(t.elapsed() < 4000); // ended by the hang-up, not the time-out
        QCOMPARE(data, QByteArray("ab"));
        QVERIFY(!line.link.isOpen());
        line.link.send("V\r");
        line.link.drain();
        line.link.flush();
        line.link.close();
    }

    // abort() ends a wait at once and turns it into LinkAborted.
    void abortEndsTheWait() {
        Line line;
        QVERIFY(line.link.open(line.device()));
        QTimer::singleShot(50, &line.context, [&] { line.link.abort(); });
        QByteArray data;
        QElapsedTimer t;
        t.start();
        QVERIFY_THROWS_EXCEPTION(serial::LinkAborted, line.link.getinput(data, 10, 5000));
        QVERIFY(t.elapsed() < 4000);
        QVERIFY(!line.link.timer1().isActive());
    }
};

QTEST_GUILESS_MAIN(LinkTest)
#include "link_test.moc"
