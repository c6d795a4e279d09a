// Setting the record format and limit, and clearing the reader.

#include "messages.h"
#include "window_fixture.h"

#include <QTest>

namespace {
const QString kSet = QString::fromLatin1(words::messages::parametersSet);
const QString kConfirm = QString::fromLatin1(words::messages::confirmDelete);
const QString kLengthRange = QString::fromLatin1(words::messages::recordLengthRange);
const QString kMaxRange = QString::fromLatin1(words::messages::maxRecordsRange);

sim::ReaderState withRecords() {
    sim::ReaderState s;
    s.records = {"A", "B"};
    return s;
}

// Hex of everything the reader received after the opening checks.
QByteArray sentAfterChecks(const sim::SimReader& reader) {
    const std::string all = reader.received();
    const std::string checks = "V\rp\r";
    if (all.rfind(checks, 0) != 0)
        return "checks missing: " + QByteArray::fromStdString(all);
    return QByteArray::fromStdString(all.substr(checks.size())).toHex(' ');
}
} // namespace

class ParametersTest : public QObject {
    Q_OBJECT
private slots:
    void sendsFormatAndLimit_data() {
        QTest::addColumn<QString>("length");
        QTest::addColumn<bool>("stamping");
        QTest::addColumn<QString>("maximum");
        QTest::addColumn<QByteArray>("frames");
        QTest::newRow("4, off, 0")
            << "4" << false << "0" << QByteArray("5c 30 30 34 30 0d 72 30 30 30 30 30 0d");
        QTest::newRow("150, on, 32767")
            << "150" << true << "32767" << QByteArray("5c 31 35 30 31 0d 72 33 32 37 36 37 0d");
        QTest::newRow("empty maximum")
            << "40" << true << "" << QByteArray("5c 30 34 30 31 0d 72 30 30 30 30 30 0d");
    }
    void sendsFormatAndLimit() {
        QFETCH(QString, length);
        QFETCH(bool, stamping);
        QFETCH(QString, maximum);
        QFETCH(QByteArray, frames);
        WindowFixture f(withRecords());
        f.c().Text2->setText(length);
        f.c().Text3->setText(maximum);
        (stamping ? f.c().Option3 : f.c().Option4)->setChecked(true);
        bool openDuringMessage = true;
        f.dialogs.onMessage = [&](const QString&) {
            openDuringMessage = f.w().operations().link().isOpen();
        };
        f.w().Command2_Click();
        QCOMPARE(f.dialogs.messages, (QStringList{kConfirm, kSet}));
        QVERIFY(!openDuringMessage);
        QTRY_COMPARE(sentAfterChecks(f.reader1), frames);
        const sim::ReaderState s = f.reader1.state();
        QCOMPARE(s.recordLength, length.toInt());
        QCOMPARE(s.timeStamping, stamping);
        QVERIFY(s.records.empty());
    }

    // Refused entries: a message, no confirmation, the port never opened.
    void refusesBadEntries_data() {
        QTest::addColumn<QString>("length");
        QTest::addColumn<QString>("maximum");
        QTest::addColumn<QString>("message");
        QTest::newRow("length 3") << "3"
                                  << "10" << kLengthRange;
        QTest::newRow("length 151") << "151"
                                    << "10" << kLengthRange;
        QTest::newRow("length empty") << ""
                                      << "10" << kLengthRange;
        QTest::newRow("length pasted text") << "4a"
                                            << "10" << kLengthRange;
        QTest::newRow("length pasted sign") << "+40"
                                            << "10" << kLengthRange;
        QTest::newRow("maximum 32768") << "40"
                                       << "32768" << kMaxRange;
        QTest::newRow("maximum 99999") << "40"
                                       << "99999" << kMaxRange;
        QTest::newRow("maximum pasted text") << "40"
                                             << "1 2" << kMaxRange;
        QTest::newRow("maximum pasted minus") << "40"
                                              << "-1" << kMaxRange;
    }
    void refusesBadEntries() {
        QFETCH(QString, length);
        QFETCH(QString, maximum);
        QFETCH(QString, message);
        WindowFixture f(withRecords());
        f.c().Text2->setText(length);
        f.c().Text3->setText(maximum);
        f.w().Command2_Click();
        QCOMPARE(f.dialogs.messages, QStringList{message});
        QVERIFY(f.reader1.received().empty());
        QVERIFY(f.portReleased(f.reader1));
    }

    void cancelSendsNothing() {
        WindowFixture f(withRecords());
        f.c().Text2->setText(QStringLiteral("4"));
        f.dialogs.confirmAnswers = {false};
        f.w().Command2_Click();
        QCOMPARE(f.dialogs.messages, QStringList{kConfirm});
        QVERIFY(f.reader1.received().empty());
        QCOMPARE(f.reader1.state().records.size(), std::size_t(2));
    }

    void protectedReaderRefused_data() {
        QTest::addColumn<bool>("clear");
        QTest::newRow("parameters") << false;
        QTest::newRow("clear") << true;
    }
    void protectedReaderRefused() {
        QFETCH(bool, clear);
        sim::ReaderState s = withRecords();
        s.passwordProtected = true;
        WindowFixture f(s);
        f.c().Text2->setText(QStringLiteral("40"));
        bool openDuringMessage = true;
        f.dialogs.onMessage = [&](const QString& m) {
            if (m != kConfirm)
                openDuringMessage = f.w().operations().link().isOpen();
        };
        clear ? f.w().Command9_Click() : f.w().Command2_Click();
        QCOMPARE(f.dialogs.messages.last(),
                 QString::fromLatin1(words::messages::passwordProtected));
        QVERIFY(!openDuringMessage);
        QTRY_COMPARE(framesOf(f.reader1), QStringLiteral("V\\r p\\r"));
        QCOMPARE(f.reader1.state().records.size(), std::size_t(2));
    }

    // One click must not erase a reader: the clear asks first, before the
    // port is touched, and only OK goes on.
    void clearAsksFirst_data() {
        QTest::addColumn<bool>("ok");
        QTest::newRow("OK") << true;
        QTest::newRow("Cancel") << false;
    }
    void clearAsksFirst() {
        QFETCH(bool, ok);
        WindowFixture f(withRecords());
        f.dialogs.confirmAnswers = {ok};
        bool openDuringMessage = true;
        f.dialogs.onMessage = [&](const QString&) {
            openDuringMessage = f.w().operations().link().isOpen();
        };
        f.w().Command9_Click();
        if (!ok) {
            QCOMPARE(f.dialogs.messages, QStringList{kConfirm});
            QVERIFY(f.reader1.received().empty());
            QCOMPARE(f.reader1.state().records.size(), std::size_t(2));
            return;
        }
        QCOMPARE(f.dialogs.messages,
                 (QStringList{kConfirm, QString::fromLatin1(words::messages::readerCleared)}));
        QVERIFY(!openDuringMessage);
        QTRY_COMPARE(sentAfterChecks(f.reader1), QByteArray("63 6c 0d"));
        QVERIFY(f.reader1.state().records.empty());
    }
};

QTEST_MAIN(ParametersTest)
#include "parameters_test.moc"
