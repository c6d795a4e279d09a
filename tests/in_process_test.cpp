// The real serial link on a simulated reader in the same process, without a
// pseudo-terminal: the backend the demo runs on, on any system. Exact bytes
// both ways, at the line rate of 9600 baud.

#include "in_process_port.h"
#include "reader_link.h"
#include "sim_reader.h"

#include <QTest>
#include <QTimer>

#include <algorithm>

using namespace std::chrono_literals;

namespace {

const QByteArray identification = "QUAR ZT SERIES  1 V2.10";

// A reader on a line of its own and a link that can open it as "SIM1".
struct Wired {
    explicit Wired(sim::ReaderState state = {}) : reader(std::move(state), line, "SIM1") {}
    std::unique_ptr<sim::InProcessPort> port() const {
        return std::make_unique<sim::InProcessPort>(
            std::vector<sim::InProcessPort::Wire>{{QStringLiteral("SIM1"), line}});
    }

    std::shared_ptr<sim::InProcessLine> line = std::make_shared<sim::InProcessLine>();
    sim::SimReader reader;
    serial::ReaderLink link{port()};
};

// Waits for the reader to have written n bytes.
bool sent(const sim::SimReader& reader, std::size_t n) {
    return QTest::qWaitFor([&] {
        const auto trace = reader.trace();
        return std::size_t(std::count_if(trace.begin(), trace.end(),
                                         [](const auto& b) { return !b.fromHost; })) >= n;
    });
}

} // namespace

class InProcessTest : public QObject {
    Q_OBJECT
private slots:
    // Identification at 9600 baud. The wait for the first character blocks
    // in the event loop and the line wakes it: no tick of the time-out timer
    // is needed to see the character.
    void identify() {
        Wired w;
        QVERIFY(w.link.open(QStringLiteral("SIM1")));
        w.link.send("V\r");
        QByteArray first, rest;
        QVERIFY(w.link.getinput(first, 1, 5000));
        QCOMPARE(w.link.tickcount(), qint16(0));
        QVERIFY(w.link.getinput(rest, 100, 5000));
        QCOMPARE(first + rest, identification);
        QCOMPARE(w.reader.commands(), std::vector<std::string>{"V\r"});

        // Paced like the real line: answer byte i leaves no sooner than i + 1
        // byte times after the command's last byte is in (a lower bound only:
        // a loaded machine is later).
        sim::Clock::time_point commandIn{};
        std::vector<sim::Clock::time_point> out;
        for (const auto& b : w.reader.trace())
            b.fromHost ? void(commandIn = b.at) : out.push_back(b.at);
        QCOMPARE(out.size(), std::size_t(identification.size() + 1));
        for (std::size_t i = 0; i < out.size(); ++i)
            QVERIFY(out[i] - commandIn >= long(i + 1) * 1042us);
    }

    // An upload of a few records, as the window runs it: rewind, then the
    // next record until END, each reply whole and in order.
    void upload() {
        sim::ReaderState state;
        state.records = {"ITEM1001 QTY 3", "", std::string(150, 'x')};
        Wired w(state);
        QVERIFY(w.link.open(QStringLiteral("SIM1")));
        w.link.send("lr\r");
        QList<QByteArray> got;
        for (;;) {
            w.link.send("l\r");
            QByteArray reply;
            QVERIFY(w.link.getinput(reply, 500, 5000));
            if (reply == "END")
                break;
            got << reply;
            QVERIFY(got.size() <= 3);
        }
        QCOMPARE(got, (QList<QByteArray>{"ITEM1001 QTY 3", "", QByteArray(150, 'x')}));
        QCOMPARE(w.reader.received(), std::string("lr\rl\rl\rl\rl\r"));
    }

    // What waits when the port opens is gone; drain and flush empty the
    // receive side; a reply cut short by silence keeps what came.
    void receiveSide() {
        Wired w;
        w.reader.inject("stale\r");
        QVERIFY(sent(w.reader, 6));
        QVERIFY(w.link.open(QStringLiteral("SIM1")));
        QByteArray reply;
        QVERIFY(!w.link.getinput(reply, 10, 300));
        QCOMPARE(reply, QByteArray());

        for (const bool drain : {true, false}) {
            w.reader.inject("junk");
            QVERIFY(sent(w.reader, 6 + (drain ? 4 : 8)));
            QTest::qWait(0); // the wake-up takes it in
            drain ? void(w.link.drain()) : w.link.flush();
            QVERIFY(!w.link.getinput(reply, 10, 300));
            QCOMPARE(reply, QByteArray());
        }

        sim::Fault cut;
        cut.cutAfter = 5;
        w.reader.setFault("V", cut);
        w.link.send("V\r");
        QVERIFY(!w.link.getinput(reply, 100, 500));
        QCOMPARE(reply, QByteArray("QUAR "));
    }

    // A reader that does not answer: a time-out, the link still usable.
    // One that hangs up: the wait ends at once with what came before, the
    // port closes, and the reader cannot be opened again.
    void silenceAndHangUp() {
        Wired w;
        sim::Fault silent;
        silent.noAnswer = true;
        w.reader.setFault("V", silent, 0, 1);
        QVERIFY(w.link.open(QStringLiteral("SIM1")));
        w.link.send("V\r");
        QByteArray reply;
        QVERIFY(!w.link.getinput(reply, 100, 300));
        QVERIFY(reply.isEmpty());
        QVERIFY(!w.link.lineLost());

        sim::Fault hangUp;
        hangUp.hangUp = true;
        w.reader.setFault("p", hangUp);
        w.link.send("V\rp\r");
        QVERIFY(w.link.getinput(reply, 100, 5000));
        QCOMPARE(reply, identification);
        QVERIFY(!w.link.getinput(reply, 100, 60000));
        QVERIFY(reply.isEmpty());
        QVERIFY(!w.link.isOpen());
        QCOMPARE(w.reader.received(), std::string("V\rV\rp\r"));

        QVERIFY(!w.link.open(QStringLiteral("SIM1")));
        QCOMPARE(w.link.openFailure().kind, serial::OpenError::NotFound);
    }

    // Opened by its name only, and by one link at a time.
    void opening() {
        Wired w;
        QVERIFY(!w.link.open(QStringLiteral("SIM2")));
        QCOMPARE(w.link.openFailure().kind, serial::OpenError::NotFound);
        QVERIFY(w.link.open(QStringLiteral("SIM1")));
        serial::ReaderLink second{w.port()};
        QVERIFY(!second.open(QStringLiteral("SIM1")));
        QCOMPARE(second.openFailure().kind, serial::OpenError::InUse);
        w.link.close();
        QVERIFY(second.open(QStringLiteral("SIM1")));
        second.send("p\r");
        QByteArray reply;
        QVERIFY(second.getinput(reply, 5, 5000));
        QCOMPARE(reply, QByteArray("0"));
    }

    // The reader going away while the port is open is a hang-up.
    void readerDestroyed() {
        auto line = std::make_shared<sim::InProcessLine>();
        auto reader = std::make_unique<sim::SimReader>(sim::ReaderState{}, line, "SIM1");
        serial::ReaderLink link{std::make_unique<sim::InProcessPort>(
            std::vector<sim::InProcessPort::Wire>{{QStringLiteral("SIM1"), line}})};
        QVERIFY(link.open(QStringLiteral("SIM1")));
        QTimer::singleShot(50, this, [&] { reader.reset(); });
        QByteArray reply;
        QVERIFY(!link.getinput(reply, 10, 60000));
        QVERIFY(!link.isOpen());
    }
};

QTEST_GUILESS_MAIN(InProcessTest)
#include "in_process_test.moc"
