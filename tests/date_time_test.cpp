// Reading the reader's clock and setting it from the PC clock.

#include "messages.h"
#include "window_fixture.h"

#include <QTest>

using namespace std::chrono_literals;

namespace {

void waitForFirstTick(WindowFixture& f) {
    QTRY_VERIFY_WITH_TIMEOUT(!f.c().Label8->text().isEmpty(), 10000);
}

struct ButtonStates {
    bool read = false;
    bool set = false;
};
ButtonStates buttons(const WindowFixture& f) {
    return {f.c().Command6->isEnabled(), f.c().Command3->isEnabled()};
}
} // namespace

class DateTimeTest : public QObject {
    Q_OBJECT
private slots:
    void readShowsReaderClock_data() {
        QTest::addColumn<bool>("answers");
        QTest::addColumn<QString>("reply");
        QTest::addColumn<QString>("shown");
        QTest::newRow("full") << true << "260305190409\r"
                              << "03/05/2026  19:04:09";
        QTest::newRow("after the 12th ignored") << true << "2603051904091234567\r"
                                                << "03/05/2026  19:04:09";
        QTest::newRow("ends after the day") << true << "260305\r"
                                            << "03/05/2026  ::";
        QTest::newRow("cut, no CR") << true << "26030"
                                    << "03/0/2026  ::";
        QTest::newRow("no reply") << false << ""
                                  << "//20  ::";
        QTest::newRow("19") << true << "190101000000\r"
                            << "01/01/2019  00:00:00";
        QTest::newRow("20") << true << "200101000000\r"
                            << "01/01/2020  00:00:00";
        QTest::newRow("00") << true << "000101000000\r"
                            << "01/01/2000  00:00:00";
        QTest::newRow("99") << true << "990101000000\r"
                            << "01/01/1999  00:00:00";
    }
    void readShowsReaderClock() {
        QFETCH(bool, answers);
        QFETCH(QString, reply);
        QFETCH(QString, shown);
        WindowFixture f;
        f.reader1.setFault("t", replyWith(reply.toStdString(), answers));
        f.w().Command6_Click();
        QTRY_COMPARE(framesOf(f.reader1), QStringLiteral("V\\r t\\r"));
        QCOMPARE(f.c().Label10->text(), shown);
        QVERIFY(f.dialogs.messages.isEmpty());
        QVERIFY(f.portReleased(f.reader1));
    }

    // Input that waited before the clock query never reaches the display.
    void staleInputIgnored() {
        WindowFixture f;
        f.reader1.setFault("t", replyWith("260305190409\r"));
        f.reader1.inject("991231235959\r");
        sim::Fault noisyIdentify;
        noisyIdentify.extra = "881231235959\r";
        f.reader1.setFault("V", noisyIdentify);
        f.w().Command6_Click();
        QCOMPARE(f.c().Label10->text(), QStringLiteral("03/05/2026  19:04:09"));
    }

    void readStopsWithoutReader() {
        WindowFixture f;
        f.c().Label10->setText(QStringLiteral("old"));
        sim::Fault silent;
        silent.noAnswer = true;
        f.reader1.setFault("V", silent);
        f.w().Command6_Click();
        QCOMPARE(f.dialogs.messages,
                 QStringList{QString::fromLatin1(words::messages::notConnected)});
        QTRY_COMPARE(framesOf(f.reader1), QStringLiteral("V\\r"));
        QCOMPARE(f.c().Label10->text(), QStringLiteral("old"));
    }

    // The clock goes out from the PC clock label, then is read back.
    void setsFromPcClock() {
        WindowFixture f;
        waitForFirstTick(f);
        QCOMPARE(f.c().Label8->text(), QStringLiteral("03/05/2026  19:04:09"));
        ButtonStates during;
        const auto poll = whenReceived(f.reader1, "t\r", [&] { during = buttons(f); });
        f.w().Command3_Click();
        QTRY_COMPARE(framesOf(f.reader1), QStringLiteral("V\\r p\\r +2603051904091\\r t\\r"));
        QVERIFY(!during.read && !during.set);
        QVERIFY(f.c().Command6->isEnabled() && f.c().Command3->isEnabled());
        // The reader now runs from the time it was given.
        QVERIFY2(f.c().Label10->text().startsWith(QStringLiteral("03/05/2026  19:04:")),
                 qPrintable(f.c().Label10->text()));
        QVERIFY(f.dialogs.messages.isEmpty());
    }

    // Before the first tick the label is empty: only the fixed characters go.
    void setBeforeFirstTick() {
        WindowFixture f;
        QVERIFY(f.c().Label8->text().isEmpty());
        f.w().Command3_Click();
        QTRY_COMPARE(framesOf(f.reader1), QStringLiteral("V\\r p\\r +1\\r t\\r"));
    }

    void setRefusedWhenProtected() {
        sim::ReaderState s;
        s.passwordProtected = true;
        WindowFixture f(s);
        f.c().Label10->setText(QStringLiteral("old"));
        f.w().Command3_Click();
        QCOMPARE(f.dialogs.messages,
                 QStringList{QString::fromLatin1(words::messages::passwordProtected)});
        QTRY_COMPARE(framesOf(f.reader1), QStringLiteral("V\\r p\\r"));
        QCOMPARE(f.c().Label10->text(), QStringLiteral("old"));
        QVERIFY(f.c().Command6->isEnabled() && f.c().Command3->isEnabled());
    }

    // The reader goes away after the set: the read-back cannot open the port,
    // says so, and both buttons come back.
    void readBackCannotOpen() {
        WindowFixture f;
        f.c().Label10->setText(QStringLiteral("old"));
        sim::Fault gone;
        gone.hangUp = true;
        f.reader1.setFault("+", gone);
        ButtonStates during{true, true};
        f.dialogs.onMessage = [&](const QString&) { during = buttons(f); };
        f.w().Command3_Click();
        QCOMPARE(f.dialogs.messages,
                 QStringList{QString::fromLatin1(words::messages::cannotOpenPort)});
        QVERIFY(!during.read && !during.set);
        QVERIFY(f.c().Command6->isEnabled() && f.c().Command3->isEnabled());
        QCOMPARE(f.c().Label10->text(), QStringLiteral("old"));
    }
};

QTEST_MAIN(DateTimeTest)
#include "date_time_test.moc"
