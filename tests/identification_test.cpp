// Reader identification and the reader checks every operation runs first.

#include "messages.h"
#include "window_fixture.h"

#include <QElapsedTimer>
#include <QTest>
#include <QTimer>

using namespace std::chrono_literals;

namespace {
const QString kNotConnected = QString::fromLatin1(words::messages::notConnected);
const QString kProtected = QString::fromLatin1(words::messages::passwordProtected);
const QString kConfirm = QString::fromLatin1(words::messages::confirmDelete);
const QString kCommError = QString::fromLatin1(words::messages::commError);

sim::ReaderState reader(const std::string& identification, bool isProtected = false) {
    sim::ReaderState s;
    s.identification = identification;
    s.passwordProtected = isProtected;
    return s;
}

// An identification text with the given type code at character 17.
std::string idOfType(char code, const std::string& tail = " V2.10") {
    return std::string("QUAR ZT SERIES  ") + code + tail;
}

bool passwordControlsEnabled(const ui::Controls& c) {
    const bool all = c.Text15->isEnabled() && c.Text16->isEnabled() && c.Command5->isEnabled();
    const bool none = !c.Text15->isEnabled() && !c.Text16->isEnabled() && !c.Command5->isEnabled();
    if (!all && !none)
        qFatal("password controls disagree");
    return all;
}
} // namespace

class IdentificationTest : public QObject {
    Q_OBJECT
private slots:
    void identifies() {
        WindowFixture f(reader(idOfType('1')));
        f.w().Command1_Click();
        QTRY_COMPARE(framesOf(f.reader1), QStringLiteral("V\\r V\\r p\\r"));
        QCOMPARE(f.c().Text1->text(), QString::fromStdString(idOfType('1')));
        QCOMPARE(f.c().Text14->text(), QStringLiteral("NO"));
        QVERIFY(passwordControlsEnabled(f.c()));
        QVERIFY(f.dialogs.messages.isEmpty());
        QVERIFY(!f.w().operations().link().isOpen());
        QVERIFY(f.portReleased(f.reader1));
    }

    // Type "2" has no password facility: its controls go off, yet the
    // identification still asks it the protection query and shows the answer.
    void readerOfType2() {
        WindowFixture f(reader(idOfType('2'), true));
        f.w().Command1_Click();
        QTRY_COMPARE(framesOf(f.reader1), QStringLiteral("V\\r V\\r p\\r"));
        QCOMPARE(f.c().Text14->text(), QStringLiteral("YES"));
        QVERIFY(!passwordControlsEnabled(f.c()));
        QCOMPARE(f.w().readerType(), QByteArray("2"));

        // Checks of other operations skip the query for it.
        f.reader1.clearTrace();
        f.w().Command9_Click();
        QTRY_COMPARE(framesOf(f.reader1), QStringLiteral("V\\r cl\\r"));
    }

    void protectionReply_data() {
        QTest::addColumn<bool>("answers");
        QTest::addColumn<QString>("reply");
        QTest::addColumn<QString>("shown");
        QTest::newRow("1") << true << "1\r"
                           << "YES";
        QTest::newRow("1x") << true << "1x\r"
                            << "YES";
        QTest::newRow("0") << true << "0\r"
                           << "NO";
        QTest::newRow("empty") << true << "\r"
                               << "NO";
        QTest::newRow("none") << false << ""
                              << "NO";
    }
    void protectionReply() {
        QFETCH(bool, answers);
        QFETCH(QString, reply);
        QFETCH(QString, shown);
        WindowFixture f;
        f.reader1.setFault("p", replyWith(reply.toStdString(), answers));
        f.w().Command1_Click();
        QCOMPARE(f.c().Text14->text(), shown);
        QVERIFY(f.dialogs.messages.isEmpty());
    }

    // "Reader is not Connected" is said with the port open; the port closes after.
    void noReader() {
        WindowFixture f;
        f.c().Text14->setText(QStringLiteral("YES"));
        f.c().Command5->setEnabled(false);
        sim::Fault silent;
        silent.noAnswer = true;
        f.reader1.setFault("V", silent);
        bool openDuringMessage = false;
        f.dialogs.onMessage = [&](const QString&) {
            openDuringMessage = f.w().operations().link().isOpen();
        };
        f.w().Command1_Click();
        QCOMPARE(f.dialogs.messages, QStringList{kNotConnected});
        QVERIFY(openDuringMessage);
        QVERIFY(!f.w().operations().link().isOpen());
        QTRY_COMPARE(framesOf(f.reader1), QStringLiteral("V\\r"));
        QVERIFY(f.c().Text1->text().isEmpty());
        QCOMPARE(f.c().Text14->text(), QStringLiteral("YES"));
        QVERIFY(f.w().readerType().isEmpty());
        QVERIFY(passwordControlsEnabled(f.c())); // set before the message, from nothing
    }

    // The first identify exchange: what counts as a reader answering.
    void firstReply_data() {
        QTest::addColumn<QString>("reply");
        QTest::addColumn<bool>("connected");
        QTest::addColumn<QByteArray>("type");
        QTest::newRow("bare CR") << "\r" << true << QByteArray();
        QTest::newRow("100 chars, no CR")
            << QString(100, QLatin1Char('x')) << true << QByteArray("x");
        QTest::newRow("partial, type 2, then silence")
            << QString::fromStdString(idOfType('2', "")) << false << QByteArray("2");
    }
    void firstReply() {
        QFETCH(QString, reply);
        QFETCH(bool, connected);
        QFETCH(QByteArray, type);
        WindowFixture f;
        sim::Fault fault;
        fault.replace = reply.toStdString();
        f.reader1.setFault("V", fault, 0, 1);
        f.w().Command1_Click();
        QCOMPARE(f.w().readerType(), type);
        if (connected) {
            QVERIFY(f.dialogs.messages.isEmpty());
            QTRY_COMPARE(framesOf(f.reader1), QStringLiteral("V\\r V\\r p\\r"));
        } else {
            QCOMPARE(f.dialogs.messages, QStringList{kNotConnected});
            QVERIFY(!passwordControlsEnabled(f.c())); // follows what did arrive
        }
    }

    // The second identify exchange: 2 characters and silence is an error,
    // 3 are shown; more than 50 are cut to 50.
    void secondReply_data() {
        QTest::addColumn<QString>("reply");
        QTest::addColumn<QString>("text1");
        QTest::addColumn<bool>("commError");
        QTest::newRow("nothing") << ""
                                 << "" << true;
        QTest::newRow("2 then silence") << "QU"
                                        << "" << true;
        QTest::newRow("3 then silence") << "QUA"
                                        << "QUA" << false;
        QTest::newRow("bare CR") << "\r"
                                 << "" << false;
        const QString sixty = QString::fromStdString(idOfType('1', std::string(43, 'z')));
        QTest::newRow("60 chars") << sixty + "\r" << sixty.left(50) << false;
    }
    void secondReply() {
        QFETCH(QString, reply);
        QFETCH(QString, text1);
        QFETCH(bool, commError);
        WindowFixture f;
        f.c().Text14->setText(QStringLiteral("old"));
        sim::Fault fault;
        fault.replace = reply.toStdString();
        f.reader1.setFault("V", fault, 1, 1);
        f.w().Command1_Click();
        QCOMPARE(f.c().Text1->text(), text1);
        if (commError) {
            QCOMPARE(f.dialogs.messages, QStringList{kCommError});
            QTRY_COMPARE(framesOf(f.reader1), QStringLiteral("V\\r V\\r"));
            QCOMPARE(f.c().Text14->text(), QStringLiteral("old"));
        } else {
            QVERIFY(f.dialogs.messages.isEmpty());
            QTRY_COMPARE(framesOf(f.reader1), QStringLiteral("V\\r V\\r p\\r"));
            QCOMPARE(f.c().Text14->text(), QStringLiteral("NO"));
        }
        QVERIFY(f.portReleased(f.reader1));
    }

    // readertype follows the first reply, the password controls the second.
    void repliesDiffer() {
        WindowFixture f(reader(idOfType('1')));
        sim::Fault first;
        first.replace = idOfType('2') + "\r";
        f.reader1.setFault("V", first, 0, 1);
        f.w().Command1_Click();
        QCOMPARE(f.w().readerType(), QByteArray("2"));
        QVERIFY(passwordControlsEnabled(f.c()));
    }

    void noPortChosen() {
        WindowFixture f;
        f.c().Text1->setText(QStringLiteral("old"));
        f.c().Option1->setAutoExclusive(false);
        f.c().Option1->setChecked(false);
        f.w().Command1_Click();
        QVERIFY(f.c().Text1->text().isEmpty());
        QCOMPARE(f.dialogs.messages, QStringList{QString::fromLatin1(words::messages::selectPort)});
        QVERIFY(f.reader1.received().empty());
    }

    // Stops after the checks: not connected, then protected (port closed first).
    void checksStopOperations() {
        WindowFixture f(reader(idOfType('1'), true));
        bool openDuringMessage = true;
        f.dialogs.onMessage = [&](const QString&) {
            openDuringMessage = f.w().operations().link().isOpen();
        };
        f.w().Command9_Click();
        QCOMPARE(f.dialogs.messages, (QStringList{kConfirm, kProtected}));
        QVERIFY(!openDuringMessage);
        QTRY_COMPARE(framesOf(f.reader1), QStringLiteral("V\\r p\\r"));
    }

    // A reader silent after its identification counts as unprotected.
    void silentProtectionQueryIsUnprotected() {
        WindowFixture f;
        sim::Fault silent;
        silent.noAnswer = true;
        f.reader1.setFault("p", silent);
        f.w().Command9_Click();
        QTRY_COMPARE(framesOf(f.reader1), QStringLiteral("V\\r p\\r cl\\r"));
        QCOMPARE(f.dialogs.messages,
                 (QStringList{kConfirm, QString::fromLatin1(words::messages::readerCleared)}));
    }

    // Other clicks during the waits start nothing and leave the exchange alone.
    void clicksWhileWaiting() {
        WindowFixture f;
        sim::Fault slow; // well inside the 250 ms the second reply may take
        slow.gapBefore = 0;
        slow.gap = 120ms;
        f.reader1.setFault("V", slow, 1, 1);
        ClickEveryButton clicker(f.c(), 10);
        f.w().Command1_Click();
        clicker.stop();
        QVERIFY(clicker.rounds() > 0);
        QTRY_COMPARE(framesOf(f.reader1), QStringLiteral("V\\r V\\r p\\r"));
        QVERIFY(f.dialogs.messages.isEmpty());
        QVERIFY(f.dialogs.saveRequests.isEmpty());
        QCOMPARE(f.c().Text1->text(), QString::fromStdString(sim::ReaderState{}.identification));
    }

    // Closing the window mid-exchange ends the wait at once, says nothing
    // more and releases the port.
    void closeWhileWaiting() {
        WindowFixture f;
        sim::Fault slow;
        slow.gapBefore = 0;
        slow.gap = 5000ms;
        f.reader1.setFault("V", slow);
        f.w().show();
        const auto poll = whenReceived(f.reader1, "V\r", [&] { f.w().close(); });
        QElapsedTimer t;
        t.start();
        f.w().Command1_Click();
        QVERIFY(t.elapsed() < 4000);
        QVERIFY(f.dialogs.messages.isEmpty());
        QTRY_COMPARE(framesOf(f.reader1), QStringLiteral("V\\r"));
        QVERIFY(!f.w().operations().link().isOpen());
        QVERIFY(f.portReleased(f.reader1));
    }
};

QTEST_MAIN(IdentificationTest)
#include "identification_test.moc"
