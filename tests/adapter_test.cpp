// A USB adapter between the reader and the link: the adapter's model on a
// fed clock, and the link's low-latency request on open, through the
// preloaded shim on a pseudo-terminal and through the in-process driver.

#include "adapter_model.h"
#include "in_process_port.h"
#include "pty_adapter.h"
#include "reader_link.h"
#include "sim_reader.h"

#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>

using namespace std::chrono_literals;
using LowState = serial::LowLatency::State;

// Lets the state stand in a test column and be fetched again by openAsksOnlyForLowLatency. The
// macro specialises a Qt template, so it stands at global scope, ahead of the first use.
Q_DECLARE_METATYPE(serial::LowLatency::State)

namespace {
// Bytes that reach the adapter atUs microseconds after the start. packets() takes a list of these
// in its order without sorting, so the times in a row must not go backwards.
struct Feed {
    int atUs;
    QByteArray bytes;
};
using Feeds = QList<Feed>;

const char* reasonName(sim::AdapterModel::Flush why) {
    switch (why) {
    case sim::AdapterModel::Flush::Timer:
        return "timer";
    case sim::AdapterModel::Flush::Full:
        return "full";
    case sim::AdapterModel::Flush::EventChar:
        return "event";
    }
    return "?";
}

// Each packet as "<us after start>:<bytes>:<why>", running the model from
// one feed or deadline to the next.
QStringList packets(const Feeds& feeds, std::optional<unsigned char> eventChar, bool lowLatency) {
    // A fixed moment rather than the real clock: the model only sees the times handed to it, so
    // the expected microseconds are exact on a slow machine too.
    const auto start = sim::Clock::time_point{} + 1h;
    sim::AdapterModel model(start);
    model.setEventChar(eventChar);
    model.setLowLatency(lowLatency);
    QStringList out;
    auto before = model.stats();
    // Finds out what release() sent by comparing the counters before and after the call: a reason
    // whose count moved gives one entry, with the growth in bytes. Two packets for the same reason
    // in one call would therefore show as one entry. The string released must be as long as the
    // counted bytes.
    const auto log = [&](sim::Clock::time_point at) {
        const std::string sent = model.release(at);
        const auto now = model.stats();
        for (const auto why : {sim::AdapterModel::Flush::Full, sim::AdapterModel::Flush::EventChar,
                               sim::AdapterModel::Flush::Timer})
            if (now.count(why) != before.count(why))
                out << QStringLiteral("%1:%2:%3")
                           .arg(std::chrono::duration_cast<std::chrono::microseconds>(at - start)
                                    .count())
                           .arg(now.bytes - before.bytes)
                           .arg(QLatin1String(reasonName(why)));
        QCOMPARE(qsizetype(sent.size()), qsizetype(now.bytes - before.bytes));
        before = now;
    };
    qsizetype next = 0;
    // Runs on after the last feed until the model has no deadline left, so bytes still held at the
    // end show up as their own timer packet.
    while (next < feeds.size() || model.nextRelease()) {
        const auto feedAt = next < feeds.size()
                                ? std::optional(start + std::chrono::microseconds(feeds[next].atUs))
                                : std::nullopt;
        const auto due = model.nextRelease();
        // A deadline goes first only when it is strictly earlier: a feed at the same microsecond
        // is received before the release. With the feeds used up the loop's condition guarantees a
        // deadline, so this branch is taken and feeds[next] below stays in range.
        if (due && (!feedAt || *due < *feedAt)) {
            log(*due);
            continue;
        }
        model.receive(feeds[next].bytes.constData(), std::size_t(feeds[next].bytes.size()),
                      *feedAt);
        ++next;
        // Asked again at the time of the feed itself, since a full packet or an event character
        // releases bytes without waiting: 70 bytes at 5000 give "5000:62:full" here, and the other
        // 8 come out through the deadline branch at 21000.
        log(*feedAt);
    }
    return out;
}

// A link on a simulated reader behind an adapter, on a pseudo-terminal
// (the shim answering for its driver) or in process.
struct Rig {
    // replyHeldOnlyWhenRefused destroys either rig through a pointer to this base.
    virtual ~Rig() = default;
    virtual sim::AdapterModel::Stats stats() const = 0;
    // Points at the derived rig's own link, set in its constructor; it is not owned and lasts as
    // long as the rig.
    serial::ReaderLink* link = nullptr;
};

sim::ReaderState reader() {
    sim::ReaderState s;
    // 11 characters, 12 bytes on the line with the CR that ends the reply;
    // replyHeldOnlyWhenRefused counts on that length.
    s.identification = "QZT100 V2.1";
    return s;
}

struct PtyRig final : Rig {
    PtyRig(const QString& dir, const sim::shim::State& initial)
        : adapter(dir.toStdString(), initial), sim(reader(), adapter.line(), adapter.path()) {
        link = &own;
    }
    sim::AdapterModel::Stats stats() const override { return adapter.line()->stats(); }
    // The order of these members matters: the reader is built on the adapter's line and path, so
    // the adapter comes first. Destruction runs backwards, the link going before the reader and
    // the reader before the adapter.
    sim::PtyAdapter adapter;
    sim::SimReader sim;
    serial::ReaderLink own;
};

struct InProcessRig final : Rig {
    // The reader writes to the adapter line, while the link's port is wired to the plain line
    // beneath it, so replies pass through the adapter model on their way. The lambda keeps its own
    // share of the driver and passes on its low-latency setting whenever the adapter line asks.
    explicit InProcessRig(std::shared_ptr<sim::InProcessDriver> d)
        : driver(std::move(d)), adapter(std::make_shared<sim::AdapterLine>(
                                    line, [driver = driver] { return driver->lowLatency(); })),
          sim(reader(), adapter, "SIM1"),
          own(std::make_unique<sim::InProcessPort>(
              std::vector<sim::InProcessPort::Wire>{{QStringLiteral("SIM1"), line, driver}})) {
        link = &own;
    }
    sim::AdapterModel::Stats stats() const override { return adapter->stats(); }
    std::shared_ptr<sim::InProcessDriver> driver;
    // Declared ahead of adapter, sim and own because their initialisers use it; members are built
    // in this order, whatever the constructor's list says.
    std::shared_ptr<sim::InProcessLine> line = std::make_shared<sim::InProcessLine>();
    std::shared_ptr<sim::AdapterLine> adapter;
    sim::SimReader sim;
    serial::ReaderLink own;
};

// An adapter whose read or write of the serial settings fails with the given errno, 0 for a call
// that succeeds. The extra flags are added to the ones it starts with.
sim::shim::State withErrors(int getError, int setError, int extraFlags = 0) {
    sim::shim::State s = sim::shim::ftdiAdapter();
    s.getError = getError;
    s.setError = setError;
    s.serial.flags |= extraFlags;
    return s;
}

// One identification exchange: the line works.
void exchange(serial::ReaderLink& link) {
    // A failed check here only leaves this helper: the test is marked as failed, but its caller
    // goes on with the next line.
    link.send("V\r");
    QByteArray reply;
    QVERIFY(link.getinput(reply, 100, 2000));
    QCOMPARE(reply, QByteArray("QZT100 V2.1"));
}
} // namespace

class AdapterTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_shimDir;

private slots:
    // Runs before the tests, and a failure here keeps them from running. A preloaded library is
    // taken in when the process starts, so the variable can only be checked here, not set in time.
    void initTestCase() {
        QVERIFY2(qEnvironmentVariable("LD_PRELOAD").contains(QLatin1String("quar_serial_shim")),
                 "run with the serial shim preloaded (ctest does)");
        QVERIFY(m_shimDir.isValid());
        // Has to be set before the first rig is made, as the rigs put their adapters' state in
        // this same folder.
        qputenv(sim::shim::kShimDirVariable, QFile::encodeName(m_shimDir.path()));
    }

    void modelFlushes_data() {
        QTest::addColumn<Feeds>("feeds");
        QTest::addColumn<int>("eventChar"); // -1: none
        QTest::addColumn<bool>("lowLatency");
        QTest::addColumn<QStringList>("expected");
        const QByteArray seventy(70, 'x');
        QTest::newRow("timer") << Feeds{{0, "abc"}} << -1 << false << QStringList{"16000:3:timer"};
        QTest::newRow("timer runs from the last packet")
            << Feeds{{10000, "ab"}} << -1 << false << QStringList{"16000:2:timer"};
        // The ticks go on while nothing waits: "a" leaves at 16000, and "b", come at 20000, goes
        // at the next tick, 32000, not 16000 after its arrival. "c" joins it there.
        QTest::newRow("one packet per tick")
            << Feeds{{0, "a"}, {20000, "b"}, {20500, "c"}} << -1 << false
            << QStringList{"16000:1:timer", "32000:2:timer"};
        QTest::newRow("62 bytes go at once")
            << Feeds{{0, seventy}} << -1 << false << QStringList{"0:62:full", "16000:8:timer"};
        // The packet sent at 5000 restarts the timer, so the remaining 8 bytes go at 5000 + 16000
        // = 21000 and not at 16000, as bytes fed at 10000 do above.
        QTest::newRow("after a full packet the timer starts again")
            << Feeds{{5000, seventy}} << -1 << false
            << QStringList{"5000:62:full", "21000:8:timer"};
        // The packet ends with the event character itself: "ab" and the CR make 3 bytes at once,
        // and "cd" waits for the timer.
        QTest::newRow("event character") << Feeds{{0, "ab\rcd"}} << int('\r') << false
                                         << QStringList{"0:3:event", "16000:2:timer"};
        QTest::newRow("event character not enabled")
            << Feeds{{0, "ab\r"}} << -1 << false << QStringList{"16000:3:timer"};
        // Ticks come every 1000 here: a feed at 500 goes at 1000, one at 1200 at 2000.
        QTest::newRow("low latency") << Feeds{{500, "abc"}, {1200, "d"}} << -1 << true
                                     << QStringList{"1000:3:timer", "2000:1:timer"};
    }
    void modelFlushes() {
        QFETCH(Feeds, feeds);
        QFETCH(int, eventChar);
        QFETCH(bool, lowLatency);
        QFETCH(QStringList, expected);
        // Every value from 0 to 255 is a possible character, so none is marked by a negative
        // number.
        const auto ev =
            eventChar < 0 ? std::nullopt : std::optional(static_cast<unsigned char>(eventChar));
        QCOMPARE(packets(feeds, ev, lowLatency), expected);
    }

    // Exactly the one bit changes; every other field goes back as read.
    void openAsksOnlyForLowLatency_data() {
        QTest::addColumn<int>("flags");
        QTest::addColumn<LowState>("state");
        QTest::addColumn<int>("sets");
        QTest::newRow("default timer") << 0 << LowState::Set << 1;
        // With the bit already there the open must make no set call at all, hence 0 sets.
        QTest::newRow("already low") << int(ASYNC_LOW_LATENCY) << LowState::AlreadySet << 0;
    }
    void openAsksOnlyForLowLatency() {
        QFETCH(int, flags);
        QFETCH(LowState, state);
        QFETCH(int, sets);
        const sim::shim::State initial = withErrors(0, 0, flags);
        PtyRig rig(m_shimDir.path(), initial);
        QVERIFY(rig.link->open(QString::fromStdString(rig.adapter.path())));
        QCOMPARE(rig.link->lowLatency().state, state);
        QCOMPARE(rig.link->lowLatency().error, 0);
        const sim::shim::State after = rig.adapter.state();
        QCOMPARE(after.sets, sets);
        serial_struct expected = initial.serial;
        // Adding the bit changes nothing where it was already set, so one expectation serves both
        // rows.
        expected.flags |= ASYNC_LOW_LATENCY;
        // Compared on its own first because a failure then prints both values; memcmp below covers
        // the other fields but can only say that something differs.
        QCOMPARE(after.serial.flags, expected.flags);
        QVERIFY(std::memcmp(&after.serial, &expected, sizeof expected) == 0);
        exchange(*rig.link);
    }

    // Refused or unknown, the open goes on and says why.
    void refusalLeavesTheLinkWorking_data() {
        QTest::addColumn<int>("getError");
        QTest::addColumn<int>("setError");
        QTest::newRow("no such call (ENOTTY)") << ENOTTY << 0;
        QTest::newRow("not a serial device (EINVAL)") << EINVAL << 0;
        QTest::newRow("not allowed (EPERM)") << 0 << EPERM;
    }
    void refusalLeavesTheLinkWorking() {
        QFETCH(int, getError);
        QFETCH(int, setError);
        PtyRig rig(m_shimDir.path(), withErrors(getError, setError));
        QVERIFY(rig.link->open(QString::fromStdString(rig.adapter.path())));
        QCOMPARE(rig.link->lowLatency().state, LowState::NotAvailable);
        // The settings are read before they are written, so an error from the read is the one
        // reported; the write's shows only when the read went well.
        QCOMPARE(rig.link->lowLatency().error, getError ? getError : setError);
        // Counts the changes that took effect: in the EPERM row the call is made and refused, and
        // the count stays 0.
        QCOMPARE(rig.adapter.state().sets, 0);
        exchange(*rig.link);
        QCOMPARE(rig.stats().latency, sim::AdapterModel::kDefaultLatency);
    }

    // A pseudo-terminal with no adapter behind it: the shim fails closed.
    void plainPseudoTerminal() {
        // The variable has the helper's name and already hides it in its own initialiser, so the
        // function is reached through the global scope.
        sim::SimReader reader(::reader());
        serial::ReaderLink link;
        QVERIFY(link.open(QString::fromStdString(reader.portName())));
        QCOMPARE(link.lowLatency().state, LowState::NotAvailable);
        QCOMPARE(link.lowLatency().error, ENOTTY);
        exchange(link);
    }

    // Honoured, no packet waits for the default timer; refused, they do.
    void replyHeldOnlyWhenRefused_data() {
        QTest::addColumn<bool>("inProcess");
        QTest::addColumn<bool>("refused");
        QTest::newRow("pseudo-terminal, honoured") << false << false;
        QTest::newRow("pseudo-terminal, refused") << false << true;
        QTest::newRow("in process, honoured") << true << false;
        QTest::newRow("in process, refused") << true << true;
    }
    void replyHeldOnlyWhenRefused() {
        QFETCH(bool, inProcess);
        QFETCH(bool, refused);
        std::unique_ptr<Rig> rig;
        QString device;
        if (inProcess) {
            rig = std::make_unique<InProcessRig>(
                std::make_shared<sim::InProcessDriver>(0, 0, refused ? EPERM : 0));
            device = QStringLiteral("SIM1");
        } else {
            // Kept under its own type until the path is read, since the base has no adapter; then
            // it moves into the common pointer.
            auto pty =
                std::make_unique<PtyRig>(m_shimDir.path(), withErrors(0, refused ? EPERM : 0));
            device = QString::fromStdString(pty->adapter.path());
            rig = std::move(pty);
        }
        QVERIFY(rig->link->open(device));
        QCOMPARE(rig->link->lowLatency().state, refused ? LowState::NotAvailable : LowState::Set);
        for (int i = 0; i < 3; ++i)
            exchange(*rig->link);
        const sim::AdapterModel::Stats stats = rig->stats();
        // Each reply is read to its end before the next command, so no two share a packet; one may
        // still straddle a tick and leave in two, hence at least 3. The byte total below is exact:
        // 3 replies of 12 bytes, each too short to fill a packet.
        QVERIFY(stats.count(sim::AdapterModel::Flush::Timer) >= 3);
        QCOMPARE(stats.count(sim::AdapterModel::Flush::Full), std::size_t(0));
        QCOMPARE(stats.bytes, std::size_t(3 * 12));
        if (refused) {
            QCOMPARE(stats.latency, sim::AdapterModel::kDefaultLatency);
        } else {
            QCOMPARE(stats.latency, sim::AdapterModel::kLowLatency);
            QVERIFY(stats.longestHold <= sim::AdapterModel::kLowLatency);
        }
    }
};

QTEST_GUILESS_MAIN(AdapterTest)
#include "adapter_test.moc"
