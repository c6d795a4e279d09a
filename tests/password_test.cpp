// Changing the reader's password.

#include "messages.h"
#include "window_fixture.h"

#include <QTest>

namespace {
// The password frame the reader received, as hex.
QByteArray passwordFrame(const sim::SimReader& reader) {
    for (const std::string& frame : reader.commands()) {
        if (!frame.empty() && frame[0] == '\0')
            return QByteArray::fromStdString(frame).toHex(' ');
    }
    return "none";
}

QByteArray hex(const QByteArray& bytes) {
    return bytes.toHex(' ');
}
} // namespace

class PasswordTest : public QObject {
    Q_OBJECT
private slots:
    void sendsPaddedFields_data() {
        QTest::addColumn<QString>("current");
        QTest::addColumn<QString>("next");
        QTest::addColumn<QByteArray>("fields");
        QTest::newRow("both empty") << ""
                                    << "" << QByteArray("          ");
        QTest::newRow("two characters") << "ab"
                                        << "12345" << QByteArray("ab   12345");
        QTest::newRow("leading space kept") << " x"
                                            << "x y" << QByteArray(" x   x y  ");
        QTest::newRow("five unchanged") << "abcde"
                                        << "ABCDE" << QByteArray("abcdeABCDE");
    }
    void sendsPaddedFields() {
        QFETCH(QString, current);
        QFETCH(QString, next);
        QFETCH(QByteArray, fields);
        WindowFixture f;
        f.c().Text15->setText(current);
        f.c().Text16->setText(next);
        f.w().Command5_Click();
        const QByteArray frame = QByteArray(1, '\0') + '$' + fields + '\r';
        QTRY_COMPARE(passwordFrame(f.reader1), hex(frame));
        // What the reader had is asked first: a reader known to be
        // unprotected needs no proof of its new password.
        const std::vector<std::string> frames = f.reader1.commands();
        QCOMPARE(frames.size(), std::size_t(4));
        QCOMPARE(frames[0], std::string("V\r"));
        QCOMPARE(frames[1], std::string("p\r"));
        QCOMPARE(frames[3], std::string("p\r"));
        // Once sent, the password leaves the screen.
        QCOMPARE(f.c().Text15->text(), QString());
        QCOMPARE(f.c().Text16->text(), QString());
    }

    // After one change the boxes take typing again, and the next change
    // sends what was typed rather than blanks.
    void typedAfterChangeIsSent() {
        WindowFixture f;
        f.w().show();
        QTest::keyClicks(f.c().Text16, QStringLiteral("abc"));
        f.w().Command5_Click();
        QTRY_COMPARE(passwordFrame(f.reader1), hex(QByteArray("\0$     abc  \r", 13)));
        QCOMPARE(f.reader1.state().password, std::string("abc  "));
        QVERIFY(f.c().Text15->text().isEmpty() && f.c().Text16->text().isEmpty());

        f.reader1.clearTrace();
        QTest::mouseClick(f.c().Text15, Qt::LeftButton);
        QTest::keyClicks(f.c().Text15, QStringLiteral("abc"));
        QTest::mouseClick(f.c().Text16, Qt::LeftButton);
        QTest::keyClicks(f.c().Text16, QStringLiteral("xyz12"));
        f.w().Command5_Click();
        QTRY_COMPARE(passwordFrame(f.reader1), hex(QByteArray("\0$abc  xyz12\r", 13)));
        QCOMPARE(f.reader1.state().password, std::string("xyz12"));
        QCOMPARE(f.c().Text14->text(), QStringLiteral("YES"));
    }

    // Blank boxes remove the protection: a reader that still reads as
    // protected kept its password, and says so; no answer shows NO.
    void protectionStatus_data() {
        QTest::addColumn<bool>("answers");
        QTest::addColumn<QString>("reply");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QStringList>("messages");
        const QStringList kept{QString::fromLatin1(words::messages::passwordKept)};
        QTest::newRow("1") << true << "1\r"
                           << "YES" << kept;
        QTest::newRow("1 and more") << true << "1abcdefghijk\r"
                                    << "YES" << kept;
        QTest::newRow("0") << true << "0\r"
                           << "NO" << QStringList();
        QTest::newRow("empty") << true << "\r"
                               << "NO" << QStringList();
        QTest::newRow("none") << false << ""
                              << "NO" << QStringList();
    }
    void protectionStatus() {
        QFETCH(bool, answers);
        QFETCH(QString, reply);
        QFETCH(QString, shown);
        QFETCH(QStringList, messages);
        WindowFixture f;
        f.reader1.setFault("p", replyWith(reply.toStdString(), answers));
        f.w().Command5_Click();
        QCOMPARE(f.c().Text14->text(), shown);
        QCOMPARE(f.dialogs.messages, messages);
        QVERIFY(f.portReleased(f.reader1));
    }

    // What the reader says to the password command itself is thrown away.
    void answerToPasswordCommandIgnored() {
        WindowFixture f;
        sim::Fault chatty;
        chatty.replace = "1\r";
        f.reader1.setFault("$", chatty);
        f.w().Command5_Click();
        QCOMPARE(f.c().Text14->text(), QStringLiteral("NO"));
    }

    // A reader without the password facility still gets the command.
    void readerOfType2() {
        sim::ReaderState s;
        s.identification = "QUAR ZT SERIES  2 V1.00";
        WindowFixture f(s);
        f.w().Command5_Click();
        QVERIFY(passwordFrame(f.reader1) != "none");
        QVERIFY(!f.c().Text15->isEnabled() && !f.c().Text16->isEnabled() &&
                !f.c().Command5->isEnabled());
    }

    void nonAsciiRefused() {
        WindowFixture f;
        f.c().Text15->setText(QStringLiteral("ab"));
        f.c().Text16->setText(QStringLiteral("p\u00e4ss"));
        f.w().Command5_Click();
        QCOMPARE(f.dialogs.messages,
                 QStringList{QString::fromLatin1(words::messages::passwordNotAscii)});
        QVERIFY(f.reader1.received().empty());
        QCOMPARE(f.c().Text16->text(), QStringLiteral("p\u00e4ss"));
    }

    void protectedReaderUnlockedAndLockedAgain() {
        sim::ReaderState s;
        s.passwordProtected = true;
        s.password = "12345";
        WindowFixture f(s);
        f.c().Text15->setText(QStringLiteral("12345"));
        f.c().Text16->setText(QString());
        f.w().Command5_Click();
        QCOMPARE(f.c().Text14->text(), QStringLiteral("NO"));
        QVERIFY(!f.reader1.state().passwordProtected);

        f.c().Text15->setText(QString());
        f.c().Text16->setText(QStringLiteral("abc"));
        f.w().Command5_Click();
        QCOMPARE(f.c().Text14->text(), QStringLiteral("YES"));
        QCOMPARE(f.reader1.state().password, std::string("abc  "));

        // A wrong current password changes nothing, and is said.
        f.c().Text15->setText(QStringLiteral("wrong"));
        f.c().Text16->setText(QString());
        f.w().Command5_Click();
        QCOMPARE(f.c().Text14->text(), QStringLiteral("YES"));
        QCOMPARE(f.dialogs.messages,
                 QStringList{QString::fromLatin1(words::messages::passwordKept)});
        QCOMPARE(f.reader1.state().password, std::string("abc  "));
    }

    // A new password with a wrong current one: the reader reads YES as it
    // would after a change, so the proof finds out, and it is said.
    void wrongCurrentPasswordSaid() {
        sim::ReaderState s;
        s.passwordProtected = true;
        s.password = "12345";
        WindowFixture f(s);
        f.c().Text15->setText(QStringLiteral("54321"));
        f.c().Text16->setText(QStringLiteral("abc"));
        f.w().Command5_Click();
        QCOMPARE(f.dialogs.messages,
                 QStringList{QString::fromLatin1(words::messages::passwordKept)});
        QCOMPARE(f.c().Text14->text(), QStringLiteral("YES"));
        QCOMPARE(f.reader1.state().password, std::string("12345"));
        QVERIFY(f.reader1.state().passwordProtected);
        QVERIFY(f.portReleased(f.reader1));
    }

    // One protection answer that lies (queries counted from the one before
    // the change) is not taken for the truth: one the exchange rules out is
    // said as not known, and a YES to the proof's unlock still has the lock
    // follow, so the reader is never left without a password.
    void lyingAnswer_data() {
        QTest::addColumn<int>("query");
        QTest::addColumn<QString>("reply"); // empty: no answer
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("message");
        const QString unknown = QString::fromLatin1(words::messages::passwordUnknown);
        QTest::newRow("NO after the change") << 2 << "0\r"
                                             << "NO" << unknown;
        QTest::newRow("unlock unanswered") << 3 << ""
                                           << "YES" << unknown;
        QTest::newRow("YES to the unlock")
            << 3 << "1\r"
            << "YES" << QString::fromLatin1(words::messages::passwordKept);
    }
    void lyingAnswer() {
        QFETCH(int, query);
        QFETCH(QString, reply);
        QFETCH(QString, shown);
        QFETCH(QString, message);
        sim::ReaderState s;
        s.passwordProtected = true;
        s.password = "12345";
        WindowFixture f(s);
        f.reader1.setFault("p", replyWith(reply.toStdString(), !reply.isEmpty()), query - 1, 1);
        f.c().Text15->setText(QStringLiteral("12345"));
        f.c().Text16->setText(QStringLiteral("abc"));
        f.w().Command5_Click();
        QCOMPARE(f.dialogs.messages, QStringList{message});
        QCOMPARE(f.c().Text14->text(), shown);
        QTRY_COMPARE(f.reader1.state().password, std::string("abc  "));
        QVERIFY(f.reader1.state().passwordProtected);
        QVERIFY(f.portReleased(f.reader1));
    }

    // The window closed while the proof has the reader unlocked: the lock
    // still goes out, and nothing is said.
    void closedDuringProofLocksAgain() {
        sim::ReaderState s;
        s.passwordProtected = true;
        s.password = "12345";
        WindowFixture f(s);
        f.w().show();
        f.c().Text15->setText(QStringLiteral("12345"));
        f.c().Text16->setText(QStringLiteral("abc"));
        const auto close =
            whenReceived(f.reader1, std::string("\0$abc       \r", 13), [&] { f.w().close(); });
        f.w().Command5_Click();
        QVERIFY(f.dialogs.messages.isEmpty());
        QTRY_VERIFY(f.reader1.state().passwordProtected);
        QCOMPARE(f.reader1.state().password, std::string("abc  "));
        QVERIFY(f.portReleased(f.reader1));
    }

    // A new password is typed a second time before anything is sent; a
    // blank one (no password) is not asked for again.
    void newPasswordTypedTwice_data() {
        QTest::addColumn<QString>("next");
        QTest::addColumn<bool>("answered");
        QTest::addColumn<QString>("again");
        QTest::addColumn<int>("asked");
        QTest::addColumn<bool>("sent");
        QTest::addColumn<QStringList>("messages");
        const QStringList differ{QString::fromLatin1(words::messages::passwordsDiffer)};
        QTest::newRow("the same") << "abc" << true << "abc" << 1 << true << QStringList();
        QTest::newRow("the same field") << "abc" << true << "abc  " << 1 << true << QStringList();
        QTest::newRow("another") << "abc" << true << "abd" << 1 << false << differ;
        QTest::newRow("empty") << "abc" << true << "" << 1 << false << differ;
        QTest::newRow("cancelled") << "abc" << false << "" << 1 << false << QStringList();
        QTest::newRow("blank, not asked") << "   " << false << "" << 0 << true << QStringList();
    }
    void newPasswordTypedTwice() {
        QFETCH(QString, next);
        QFETCH(bool, answered);
        QFETCH(QString, again);
        QFETCH(int, asked);
        QFETCH(bool, sent);
        QFETCH(QStringList, messages);
        WindowFixture f;
        f.dialogs.passwordAgain = [&]() -> std::optional<QString> {
            if (!answered)
                return std::nullopt;
            return again;
        };
        f.c().Text16->setText(next);
        f.w().Command5_Click();
        QCOMPARE(f.dialogs.passwordAsked, asked);
        QCOMPARE(f.dialogs.messages, messages);
        if (sent) {
            QTRY_VERIFY(passwordFrame(f.reader1) != "none");
        } else {
            QVERIFY(f.reader1.received().empty());
            QCOMPARE(f.c().Text16->text(), next); // left to type again
        }
        QCOMPARE(f.reader1.state().passwordProtected, sent && !next.trimmed().isEmpty());
    }
};

QTEST_MAIN(PasswordTest)
#include "password_test.moc"
