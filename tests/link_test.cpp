// The serial link against a simulated reader over a pseudo-terminal.

#include "reader_link.h"
#include "sim_reader.h"

#include <QElapsedTimer>
#include <QTest>
#include <QTimer>
#include <algorithm>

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

struct Line {
    Line() { reader.setByteTime(0us); }
    QString device() const { return QString::fromStdString(reader.portName()); }
    sim::SimReader reader;
    serial::ReaderLink link;
    QObject context; // timers set on it die with the line
};
} // namespace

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
    void getinput() {
        QFETCH(QByteArray, incoming);
        QFETCH(int, numchars);
        QFETCH(bool, result);
        QFETCH(QByteArray, reply);
        QFETCH(QByteArray, leftWaiting);
        Line line;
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
        QVERIFY(!line.link.openError().isEmpty());
        QCOMPARE(line.link.openErrorCode(), QSerialPort::DeviceNotFoundError);
        QVERIFY(!line.link.open(QString())); // a choice without a device
        QCOMPARE(line.link.openError(), QStringLiteral("no such port"));
        QVERIFY(line.link.open(line.device()));
        line.link.close();
        QVERIFY(!line.link.isOpen());
        QVERIFY(line.link.open(line.device())); // reopens after a close
        QCOMPARE(line.link.openErrorCode(), QSerialPort::NoError);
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
