// What the link may count on from any serial backend, run row by row on
// both: Qt Serial Port on a pseudo-terminal, and the in-process line the
// demo runs on. Exact bytes both ways, a simulated reader at the far end.

#include "in_process_port.h"
#include "reader_link.h"
#include "sim_reader.h"

#include <QCoreApplication>
#include <QTest>

#include <algorithm>
#include <functional>
#include <memory>
#include <thread>

using namespace std::chrono_literals;

namespace {

enum class Backend { Qt, InProcess };

const QByteArray identification = "QUAR ZT SERIES  1 V2.10";

// A reader and a link that reaches it through the backend under test.
class Bench {
public:
    explicit Bench(Backend backend, sim::ReaderState state = {}) : m_backend(backend) {
        if (backend == Backend::Qt) {
            m_reader = std::make_unique<sim::SimReader>(std::move(state));
            m_device = QString::fromStdString(m_reader->portName());
        } else {
            m_device = QStringLiteral("SIM1");
            m_reader = std::make_unique<sim::SimReader>(std::move(state), m_line, "SIM1");
        }
        m_reader->setByteTime(0us);
        m_reader->setTurnaround(10ms);
        link = makeLink();
    }

    // Another link on the same backend, as a second program would have.
    std::unique_ptr<serial::ReaderLink> makeLink() const {
        if (m_backend == Backend::Qt)
            return std::make_unique<serial::ReaderLink>();
        return std::make_unique<serial::ReaderLink>(std::make_unique<sim::InProcessPort>(
            std::vector<sim::InProcessPort::Wire>{{m_device, m_line}}));
    }
    // A device the backend has never heard of.
    QString missing() const {
        // Named for this run: a lock file is taken by that name.
        return m_backend == Backend::Qt ? QStringLiteral("/dev/quar-zt-no-such-tty-%1")
                                              .arg(QCoreApplication::applicationPid())
                                        : QStringLiteral("SIM9");
    }
    QString device() const { return m_device; }
    sim::SimReader& reader() { return *m_reader; }

    // Waits until the reader has written n bytes to the line.
    bool readerSent(std::size_t n) const {
        return QTest::qWaitFor([&] {
            const auto trace = m_reader->trace();
            return std::size_t(std::count_if(trace.begin(), trace.end(),
                                             [](const auto& b) { return !b.fromHost; })) >= n;
        });
    }

private:
    Backend m_backend;
    std::shared_ptr<sim::InProcessLine> m_line = std::make_shared<sim::InProcessLine>();
    QString m_device;
    std::unique_ptr<sim::SimReader> m_reader;

public:
    std::unique_ptr<serial::ReaderLink> link;
};

sim::Fault replyWith(const std::string& bytes, bool answers = true) {
    sim::Fault f;
    f.replace = bytes;
    f.noAnswer = !answers;
    return f;
}

using Behaviour = void (*)(Bench&);

// Open, closed, closed again: no failure said for a good open, and a second
// close is harmless.
void openAndClose(Bench& b) {
    QVERIFY(!b.link->isOpen());
    QVERIFY(b.link->open(b.device()));
    QVERIFY(b.link->isOpen());
    QCOMPARE(b.link->openFailure().kind, serial::OpenError::None);
    QVERIFY(!b.link->lineLost());
    b.link->close();
    QVERIFY(!b.link->isOpen());
    b.link->close();
    QVERIFY(!b.link->isOpen());
}

// A frame goes out as written and the reply comes back byte for byte, the
// CR ending it and not kept.
void exactBytesBothWays(Bench& b) {
    QVERIFY(b.link->open(b.device()));
    b.link->send("V\r");
    QByteArray reply;
    QVERIFY(b.link->getinput(reply, 100, 5000));
    QCOMPARE(reply, identification);
    b.link->send("p\r");
    QVERIFY(b.link->getinput(reply, 10, 5000));
    QCOMPARE(reply, QByteArray("0"));
    QCOMPARE(b.reader().received(), std::string("V\rp\r"));
}

// A reply wait takes at most the characters asked for; what follows stays
// waiting for the next one.
void countedReadLeavesTheRest(Bench& b) {
    QVERIFY(b.link->open(b.device()));
    b.link->send("V\r");
    QByteArray head, rest;
    QVERIFY(b.link->getinput(head, 4, 5000));
    QCOMPARE(head, identification.left(4));
    QVERIFY(b.link->getinput(rest, 100, 5000));
    QCOMPARE(rest, identification.mid(4));
}

// A reply that stops short: the wait runs out and hands over what came.
void timeOutReturnsWhatCame(Bench& b) {
    b.reader().setFault("V", replyWith("QUAR Z"));
    QVERIFY(b.link->open(b.device()));
    b.link->send("V\r");
    QByteArray reply;
    QVERIFY(!b.link->getinput(reply, 100, 300));
    QCOMPARE(reply, QByteArray("QUAR Z"));
    QVERIFY(b.link->isOpen());
    QVERIFY(!b.link->lineLost());
}

// The flush drops what has come and not been read, here and in the system;
// the next exchange sees only its own reply.
void flushDiscardsUnread(Bench& b) {
    QVERIFY(b.link->open(b.device()));
    b.link->send("V\r");
    QByteArray first;
    QVERIFY(b.link->getinput(first, 1, 5000));
    QVERIFY(b.readerSent(std::size_t(identification.size()) + 1));
    b.link->flush();
    QByteArray reply;
    QVERIFY(!b.link->getinput(reply, 1, 300));
    QCOMPARE(reply, QByteArray());
    b.link->send("p\r");
    QVERIFY(b.link->getinput(reply, 10, 5000));
    QCOMPARE(reply, QByteArray("0"));
}

// The drain reads away every character that waits and says how many.
void drainCountsWhatWaited(Bench& b) {
    QVERIFY(b.link->open(b.device()));
    b.reader().inject("STALE\r");
    QVERIFY(b.readerSent(6));
    qint64 drained = 0;
    // What the reader wrote may still be on its way through the system.
    QTRY_COMPARE_WITH_TIMEOUT(drained += b.link->drain(), qint64(6), 10000);
    QByteArray reply;
    QVERIFY(!b.link->getinput(reply, 1, 300));
    QCOMPARE(reply, QByteArray());
}

// Another thread's abort ends a long reply wait at once (no tick of its
// time-out comes), and nothing more goes out after it.
void abortFromAnotherThread(Bench& b) {
    b.reader().setFault("V", replyWith("", false));
    QVERIFY(b.link->open(b.device()));
    b.link->send("V\r");
    std::thread stopper([&] {
        b.reader().waitFor([](const std::string& got) { return got == "V\r"; });
        b.link->abort();
    });
    QByteArray reply;
    bool thrown = false;
    try {
        b.link->getinput(reply, 1, 120000);
    } catch (const serial::LinkAborted&) {
        thrown = true;
    }
    stopper.join();
    QVERIFY(thrown);
    QCOMPARE(b.link->tickcount(), qint16(0));
    QVERIFY_THROWS_EXCEPTION(serial::LinkAborted, b.link->send("p\r"));
    QCOMPARE(b.reader().received(), std::string("V\r"));
}

// Closed and opened again: the port works as before, and what the reader
// sent while it was closed is not taken for a reply.
void reopenAfterClose(Bench& b) {
    QVERIFY(b.link->open(b.device()));
    b.link->send("p\r");
    QByteArray reply;
    QVERIFY(b.link->getinput(reply, 10, 5000));
    b.link->close();
    b.reader().inject("STALE\r");
    QVERIFY(b.readerSent(2 + 6));
    QVERIFY(b.link->open(b.device()));
    b.link->send("V\r");
    QVERIFY(b.link->getinput(reply, 100, 5000));
    QCOMPARE(reply, identification);
    QCOMPARE(b.reader().received(), std::string("p\rV\r"));
}

// A device that is not there fails with its kind and the system's words.
void missingDeviceNotFound(Bench& b) {
    QVERIFY(!b.link->open(b.missing()));
    QVERIFY(!b.link->isOpen());
    QCOMPARE(b.link->openFailure().kind, serial::OpenError::NotFound);
    QVERIFY(!b.link->openFailure().reason.isEmpty());
    // The link is not spoiled by it.
    QVERIFY(b.link->open(b.device()));
}

// A port one link holds is in use for another until it is closed.
void secondOpenInUse(Bench& b) {
    QVERIFY(b.link->open(b.device()));
    const auto other = b.makeLink();
    QVERIFY(!other->open(b.device()));
    QCOMPARE(other->openFailure().kind, serial::OpenError::InUse);
    QVERIFY(b.link->isOpen());
    b.link->close();
    QVERIFY(other->open(b.device()));
}

// A line that goes away mid-reply: the wait ends without its time-out, and
// the link knows the line is lost. The part of the reply taken before is
// taken first: a pseudo-terminal's hang-up drops what its reader had not
// read yet, as a vanished adapter does.
void hangUpMidReply(Bench& b) {
    sim::Fault cut;
    cut.replace = "QUAR";
    b.reader().setFault("V", cut);
    QVERIFY(b.link->open(b.device()));
    b.link->send("V\r");
    QByteArray reply;
    QVERIFY(b.link->getinput(reply, 4, 120000));
    QCOMPARE(reply, QByteArray("QUAR"));
    b.reader().hangUp();
    QVERIFY(!b.link->getinput(reply, 100, 120000));
    QCOMPARE(reply, QByteArray());
    QCOMPARE(b.link->tickcount(), qint16(0));
    // The link closes a lost line, and still says it was lost until the
    // next open.
    QVERIFY(!b.link->isOpen());
    QVERIFY(b.link->lineLost());
    b.link->send("p\r"); // harmless on a lost line
    QVERIFY(b.link->lineLost());
}

} // namespace

Q_DECLARE_METATYPE(Backend)
Q_DECLARE_METATYPE(Behaviour)

class BackendContractTest : public QObject {
    Q_OBJECT
private slots:
    void contract_data() {
        QTest::addColumn<Backend>("backend");
        QTest::addColumn<Behaviour>("behaviour");
        const std::pair<const char*, Behaviour> rows[] = {
            {"open and close", openAndClose},
            {"exact bytes both ways", exactBytesBothWays},
            {"counted read leaves the rest", countedReadLeavesTheRest},
            {"time-out returns what came", timeOutReturnsWhatCame},
            {"flush discards unread", flushDiscardsUnread},
            {"drain counts what waited", drainCountsWhatWaited},
            {"abort from another thread", abortFromAnotherThread},
            {"reopen after close", reopenAfterClose},
            {"missing device not found", missingDeviceNotFound},
            {"second open in use", secondOpenInUse},
            {"hang-up mid-reply", hangUpMidReply},
        };
        for (const auto& [name, behaviour] : rows) {
            QTest::addRow("%s, Qt on a pty", name) << Backend::Qt << behaviour;
            QTest::addRow("%s, in-process", name) << Backend::InProcess << behaviour;
        }
    }
    void contract() {
        QFETCH(Backend, backend);
        QFETCH(Behaviour, behaviour);
        Bench bench(backend);
        behaviour(bench);
    }
};

QTEST_GUILESS_MAIN(BackendContractTest)
#include "backend_contract_test.moc"
