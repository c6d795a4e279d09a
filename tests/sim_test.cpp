// The simulated reader, driven from the slave side with plain POSIX calls so
// that no project code stands between the test and the sim.

#include "sim_reader.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QTest>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <memory>

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

Q_DECLARE_METATYPE(sim::Fault)

using namespace std::chrono_literals;

namespace {

constexpr int deadlineMs = 10000;
const QByteArray identification = "QUAR ZT SERIES  1 V2.10\r";

// The host's end of the line: raw, non-blocking, never the controlling tty.
class HostPort {
public:
    explicit HostPort(const std::string& path)
        : fd_(::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC)) {
        termios t{};
        if (fd_ < 0 || ::tcgetattr(fd_, &t) != 0)
            return;
        ::cfmakeraw(&t);
        ::cfsetispeed(&t, B9600);
        ::cfsetospeed(&t, B9600);
        t.c_cflag |= CLOCAL | CREAD;
        ::tcsetattr(fd_, TCSANOW, &t);
    }
    ~HostPort() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    HostPort(const HostPort&) = delete;
    HostPort& operator=(const HostPort&) = delete;

    bool isOpen() const { return fd_ >= 0; }

    bool send(const QByteArray& bytes) {
        qsizetype done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::write(fd_, bytes.constData() + done, size_t(bytes.size() - done));
            if (n > 0)
                done += n;
            else if (errno == EAGAIN)
                waitFor(POLLOUT, deadlineMs);
            else if (errno != EINTR)
                return false;
        }
        return true;
    }

    // Reads until `n` bytes came, the line ends or the deadline passes.
    QByteArray read(qsizetype n) {
        QByteArray got;
        QElapsedTimer timer;
        timer.start();
        while (got.size() < n && !timer.hasExpired(deadlineMs)) {
            char buf[256];
            const ssize_t r = ::read(fd_, buf, size_t(std::min<qsizetype>(n - got.size(), 256)));
            if (r > 0)
                got.append(buf, r);
            else if (r == 0 || (errno != EAGAIN && errno != EINTR))
                break;
            else
                waitFor(POLLIN, int(deadlineMs - timer.elapsed()));
        }
        return got;
    }

    // True once the line is hung up: end of file or EIO on read.
    bool waitHangUp() {
        QElapsedTimer timer;
        timer.start();
        while (!timer.hasExpired(deadlineMs)) {
            char c = 0;
            const ssize_t r = ::read(fd_, &c, 1);
            if (r == 0 || (r < 0 && errno == EIO))
                return true;
            if (r < 0 && errno == EAGAIN)
                waitFor(POLLIN, 100);
        }
        return false;
    }

private:
    void waitFor(short events, int ms) {
        pollfd p{fd_, events, 0};
        ::poll(&p, 1, std::max(ms, 0));
    }

    int fd_;
};

std::string str(const QByteArray& b) {
    return b.toStdString();
}

// A literal with NULs in it, all of it but the terminator.
template <std::size_t N> QByteArray bytes(const char (&s)[N]) {
    return QByteArray(s, N - 1);
}

// Time from the host's last byte to the sim's n-th sent byte.
std::chrono::microseconds sentAfterCommand(const std::vector<sim::LineByte>& trace, std::size_t n) {
    sim::Clock::time_point lastHost{};
    std::size_t seen = 0;
    for (const auto& b : trace) {
        if (b.fromHost)
            lastHost = b.at;
        else if (seen++ == n)
            return std::chrono::duration_cast<std::chrono::microseconds>(b.at - lastHost);
    }
    return std::chrono::microseconds::min();
}

} // namespace

class SimTest : public QObject {
    Q_OBJECT

private slots:
    void answers_data();
    void answers();
    void settings_data();
    void settings();
    void clock();
    void framing();
    void faults_data();
    void faults();
    void hangUp_data();
    void hangUp();
    void pacing();
    void stopsWhilePacing_data();
    void stopsWhilePacing();
    void injectWhileHostClosed();
    void docking();
};

// Each row is followed by "V" CR: since the reader answers in order, the
// exact byte stream up to the identification proves what was (not) answered.
void SimTest::answers_data() {
    QTest::addColumn<QByteArray>("sent");
    QTest::addColumn<QByteArray>("reply");

    QTest::newRow("identify") << QByteArray("V\r") << identification;
    QTest::newRow("unprotected") << QByteArray("p\r") << QByteArray("0\r");
    QTest::newRow("upload") << QByteArray("lr\rl\rl\rl\rl\r")
                            << QByteArray("0001\r0002\rEND\rEND\r");
    QTest::newRow("upload rewinds") << QByteArray("lr\rl\rlr\rl\r") << QByteArray("0001\r0001\r");
    QTest::newRow("next without upload") << QByteArray("l\r") << QByteArray("END\r");
    QTest::newRow("clear erases") << QByteArray("cl\rlr\rl\r") << QByteArray("END\r");
    QTest::newRow("format erases") << QByteArray("\\0801\rlr\rl\r") << QByteArray("END\r");
    QTest::newRow("limit erases") << QByteArray("r00100\rlr\rl\r") << QByteArray("END\r");
    QTest::newRow("clock set silent") << QByteArray("+3105060708091\r+1\r") << QByteArray();
    QTest::newRow("unknown silent") << QByteArray("x\rzz\r\r") << QByteArray();
    QTest::newRow("password protects") << bytes("\0$     ABCDE\rp\r") << QByteArray("1\r");
    QTest::newRow("password removed")
        << bytes("\0$     ABCDE\r\0$ABCDE     \rp\r") << QByteArray("0\r");
    QTest::newRow("wrong password ignored")
        << bytes("\0$     ABCDE\r\0$WRONG     \rp\r") << QByteArray("1\r");
    QTest::newRow("password with CR") << bytes("\0$     AB\rDE\rp\r") << QByteArray("1\r");
}

void SimTest::answers() {
    QFETCH(QByteArray, sent);
    QFETCH(QByteArray, reply);
    sim::ReaderState s;
    s.records = {"0001", "0002"};
    sim::SimReader reader(s);
    HostPort host(reader.portName());
    QVERIFY(host.isOpen());

    QVERIFY(host.send(sent + "V\r"));
    const QByteArray expected = reply + identification;
    QCOMPARE(host.read(expected.size()), expected);
    QCOMPARE(reader.received(), str(sent + "V\r"));
}

void SimTest::settings_data() {
    QTest::addColumn<QByteArray>("sent");
    QTest::addColumn<int>("recordLength");
    QTest::addColumn<bool>("timeStamping");
    QTest::addColumn<int>("maxRecords");
    QTest::addColumn<int>("records");

    QTest::newRow("format") << QByteArray("\\0800\r") << 80 << false << 32767 << 0;
    QTest::newRow("format shortest") << QByteArray("\\0041\r") << 4 << true << 32767 << 0;
    QTest::newRow("format too long") << QByteArray("\\1511\r") << 40 << true << 32767 << 2;
    QTest::newRow("format bad flag") << QByteArray("\\080x\r") << 40 << true << 32767 << 2;
    QTest::newRow("limit") << QByteArray("r00100\r") << 40 << true << 100 << 0;
    QTest::newRow("limit short") << QByteArray("r100\r") << 40 << true << 32767 << 2;
    QTest::newRow("clear") << QByteArray("cl\r") << 40 << true << 32767 << 0;
}

void SimTest::settings() {
    QFETCH(QByteArray, sent);
    QFETCH(int, recordLength);
    QFETCH(bool, timeStamping);
    QFETCH(int, maxRecords);
    QFETCH(int, records);
    sim::ReaderState s;
    s.records = {"a", "b"};
    sim::SimReader reader(s);
    HostPort host(reader.portName());
    QVERIFY(host.isOpen());

    QVERIFY(host.send(sent + "V\r"));
    QCOMPARE(host.read(identification.size()), identification);
    const sim::ReaderState after = reader.state();
    QCOMPARE(after.recordLength, recordLength);
    QCOMPARE(after.timeStamping, timeStamping);
    QCOMPARE(after.maxRecords, maxRecords);
    QCOMPARE(int(after.records.size()), records);
}

void SimTest::clock() {
    sim::SimReader reader;
    reader.setByteTime(0us);
    HostPort host(reader.portName());
    QVERIFY(host.isOpen());

    const QDateTime set(QDate(2031, 5, 6), QTime(7, 8, 9));
    const QByteArray fields = set.toString("yyMMddHHmmss").toLatin1();
    QVERIFY(host.send("+" + fields + "1\rt\r"));
    const QByteArray got = host.read(13);
    QVERIFY2(got.endsWith('\r'), got.constData());
    // The clock runs on; fixed-width digits compare like times.
    QVERIFY2(got.left(12) >= fields, got.constData());
    QVERIFY2(got.left(12) <= set.addSecs(120).toString("yyMMddHHmmss").toLatin1(), got.constData());

    const auto offset = reader.state().clockOffset;
    QVERIFY(host.send("+1\r+3105xx0708091\r+3113060708091\rV\r"));
    QCOMPARE(host.read(identification.size()), identification);
    QCOMPARE(reader.state().clockOffset, offset);
}

void SimTest::framing() {
    sim::SimReader reader;
    HostPort host(reader.portName());
    QVERIFY(host.isOpen());

    // A password frame runs 13 bytes whatever it holds; a NUL alone does not
    // start one; an unfinished frame is not a command yet.
    const QByteArray password("\0$AB\rCDEFGHI\r", 13);
    const QByteArray stray("\0x\r", 3);
    QVERIFY(host.send(password + stray + "V\rlr"));
    QVERIFY(reader.waitFor([](const std::string& r) { return r.size() >= 20; }));
    QCOMPARE(host.read(identification.size()), identification);

    const std::vector<std::string> expected = {str(password), str(stray), "V\r"};
    QCOMPARE(reader.commands(), expected);
    QCOMPARE(reader.state().password, std::string("EFGHI"));
    QVERIFY(reader.state().passwordProtected);
}

// Each row is followed by "l" CR, which answers "END" CR and is never faulted.
void SimTest::faults_data() {
    QTest::addColumn<QString>("command");
    QTest::addColumn<sim::Fault>("fault");
    QTest::addColumn<int>("skip");
    QTest::addColumn<int>("count");
    QTest::addColumn<QByteArray>("sent");
    QTest::addColumn<QByteArray>("reply");

    sim::Fault none;
    none.noAnswer = true;
    sim::Fault replace;
    replace.replace = "ZZ";
    sim::Fault cut;
    cut.cutAfter = 4;
    sim::Fault cutLong;
    cutLong.cutAfter = 10;
    sim::Fault extra;
    extra.extra = "\r9";
    sim::Fault cutExtra;
    cutExtra.cutAfter = 1;
    cutExtra.extra = "#";
    sim::Fault gap;
    gap.gapBefore = 1;
    gap.gap = 20ms;
    sim::Fault answerUnknown;
    answerUnknown.replace = "?\r";

    QTest::newRow("no answer") << "p" << none << 0 << -1 << QByteArray("p\r") << QByteArray();
    QTest::newRow("other command unaffected")
        << "V" << none << 0 << -1 << QByteArray("p\r") << QByteArray("0\r");
    QTest::newRow("replace") << "V" << replace << 0 << -1 << QByteArray("V\r") << QByteArray("ZZ");
    QTest::newRow("cut") << "V" << cut << 0 << -1 << QByteArray("V\r") << QByteArray("QUAR");
    QTest::newRow("cut past the end")
        << "p" << cutLong << 0 << -1 << QByteArray("p\r") << QByteArray("0\r");
    QTest::newRow("extra") << "p" << extra << 0 << -1 << QByteArray("p\r") << QByteArray("0\r\r9");
    QTest::newRow("extra after cut")
        << "p" << cutExtra << 0 << -1 << QByteArray("p\r") << QByteArray("0#");
    QTest::newRow("extra on silent command")
        << "cl" << extra << 0 << -1 << QByteArray("cl\r") << QByteArray("\r9");
    QTest::newRow("gap keeps bytes")
        << "p" << gap << 0 << -1 << QByteArray("p\r") << QByteArray("0\r");
    QTest::newRow("skip then count")
        << "p" << none << 1 << 2 << QByteArray("p\rp\rp\rp\r") << QByteArray("0\r0\r");
    QTest::newRow("unknown answered")
        << "?" << answerUnknown << 0 << -1 << QByteArray("zz\r") << QByteArray("?\r");
}

void SimTest::faults() {
    QFETCH(QString, command);
    QFETCH(sim::Fault, fault);
    QFETCH(int, skip);
    QFETCH(int, count);
    QFETCH(QByteArray, sent);
    QFETCH(QByteArray, reply);
    sim::SimReader reader;
    reader.setFault(command.toStdString(), fault, skip, count);
    HostPort host(reader.portName());
    QVERIFY(host.isOpen());

    QVERIFY(host.send(sent + "l\r"));
    const QByteArray expected = reply + "END\r";
    QCOMPARE(host.read(expected.size()), expected);
}

void SimTest::hangUp_data() {
    QTest::addColumn<bool>("byFault");
    QTest::newRow("fault") << true;
    QTest::newRow("call") << false;
}

void SimTest::hangUp() {
    QFETCH(bool, byFault);
    sim::SimReader reader;
    HostPort host(reader.portName());
    QVERIFY(host.isOpen());
    sim::Fault fault;
    fault.hangUp = true;
    reader.setFault("V", fault, 1);

    QVERIFY(host.send("V\r"));
    QCOMPARE(host.read(identification.size()), identification);
    if (byFault)
        QVERIFY(host.send("V\r"));
    else
        reader.hangUp();
    QVERIFY(host.waitHangUp());

    // The reader stays usable, and silent.
    reader.inject("x");
    reader.hangUp();
    QCOMPARE(reader.state().identification, sim::ReaderState{}.identification);
    const auto trace = reader.trace();
    QVERIFY(std::none_of(trace.begin(), trace.end(),
                         [](const auto& b) { return !b.fromHost && b.byte == 'x'; }));
}

// Lower bounds only: the sim writes no byte before its time, however loaded
// the machine; how late it may be is not checked.
void SimTest::pacing() {
    sim::SimReader reader;
    reader.setTurnaround(30ms);
    sim::Fault gap;
    gap.gapBefore = 5;
    gap.gap = 40ms;
    reader.setFault("V", gap);
    HostPort host(reader.portName());
    QVERIFY(host.isOpen());

    QVERIFY(host.send("p\rV\r"));
    QCOMPARE(host.read(2 + identification.size()), "0\r" + identification);
    auto trace = reader.trace();

    std::vector<sim::Clock::time_point> fromHost;
    for (const auto& b : trace)
        if (b.fromHost)
            fromHost.push_back(b.at);
    QCOMPARE(fromHost.size(), std::size_t(4));
    for (std::size_t i = 1; i < fromHost.size(); ++i)
        QVERIFY(fromHost[i] - fromHost[i - 1] >= 1042us);

    // Sent byte 2 is the first of V's answer: the host's last byte came after "0" CR.
    const std::size_t last = identification.size() - 1;
    QVERIFY(sentAfterCommand(trace, 2) >= 30ms);
    QVERIFY(sentAfterCommand(trace, 2 + 4) >= 30ms + 4 * 1042us);
    QVERIFY(sentAfterCommand(trace, 2 + 5) >= 30ms + 5 * 1042us + 40ms);
    QVERIFY(sentAfterCommand(trace, 2 + last) >= 30ms + long(last) * 1042us + 40ms);

    // Unpaced, an answer leaves in one write.
    reader.clearFaults();
    reader.setByteTime(0us);
    reader.clearTrace();
    QVERIFY(host.send("V\r"));
    QCOMPARE(host.read(identification.size()), identification);
    trace = reader.trace();
    QCOMPARE(trace.size(), std::size_t(2 + identification.size()));
    QVERIFY(std::all_of(trace.begin() + 2, trace.end(),
                        [&](const auto& b) { return !b.fromHost && b.at == trace[2].at; }));
}

void SimTest::stopsWhilePacing_data() {
    QTest::addColumn<bool>("destroy");
    QTest::newRow("destructor") << true;
    QTest::newRow("hang up") << false;
}

// The answer pauses a minute after its first byte; stopping must not wait
// for the next one.
void SimTest::stopsWhilePacing() {
    QFETCH(bool, destroy);
    auto reader = std::make_unique<sim::SimReader>();
    sim::Fault pause;
    pause.gapBefore = 1;
    pause.gap = 60s;
    reader->setFault("V", pause);
    HostPort host(reader->portName());
    QVERIFY(host.isOpen());
    QVERIFY(host.send("V\r"));
    QCOMPARE(host.read(1), QByteArray("Q"));

    QElapsedTimer timer;
    timer.start();
    if (destroy)
        reader.reset();
    else
        reader->hangUp();
    QVERIFY2(timer.elapsed() < 15000, QByteArray::number(timer.elapsed()).constData());
    QVERIFY(host.waitHangUp());
}

// The sim holds the slave open in raw mode, so what reaches the line while the
// host has the port closed waits there and is never echoed back.
void SimTest::injectWhileHostClosed() {
    sim::SimReader reader;
    reader.inject("junk\r");
    QVERIFY(QTest::qWaitFor(
        [&] {
            const auto t = reader.trace();
            return t.size() == 5;
        },
        deadlineMs));

    HostPort host(reader.portName());
    QVERIFY(host.isOpen());
    QCOMPARE(host.read(5), QByteArray("junk\r"));
    QVERIFY(host.send("V\r"));
    QCOMPARE(host.read(identification.size()), identification);
    QCOMPARE(reader.received(), std::string("V\r"));
}

// Out of the cradle nothing is heard or acted on (a clear included) and an
// answer under way is cut off; back in, the reader answers from where it is.
void SimTest::docking() {
    sim::ReaderState s;
    s.records = {"0001"};
    sim::SimReader reader(s);
    HostPort host(reader.portName());
    QVERIFY(host.isOpen());
    const auto hostBytes = [&reader] {
        const auto t = reader.trace();
        return std::count_if(t.begin(), t.end(), [](const sim::LineByte& b) { return b.fromHost; });
    };

    reader.setDocked(false);
    QVERIFY(!reader.docked());
    QVERIFY(host.send("cl\rV"));
    QTRY_COMPARE_WITH_TIMEOUT(hostBytes(), 4, deadlineMs);
    reader.setDocked(true);
    // The clear was never heard, and a frame begun outside the cradle is
    // forgotten.
    QVERIFY(host.send("lr\rl\rl\rV\r"));
    QCOMPARE(host.read(4 + 5 + identification.size()), "0001\rEND\r" + identification);
    QCOMPARE(reader.received(), std::string("lr\rl\rl\rV\r"));
}

QTEST_GUILESS_MAIN(SimTest)
#include "sim_test.moc"
