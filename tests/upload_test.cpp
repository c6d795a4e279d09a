// Uploading every record into the upload file.

#include "messages.h"
#include "upload_file.h"
#include "window_fixture.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <sys/resource.h>

using namespace std::chrono_literals;

namespace {
const QString kComplete = QString::fromLatin1(ops::messages::uploadComplete);
const QString kCommError = QString::fromLatin1(ops::messages::commError);

sim::ReaderState withRecords(std::vector<std::string> records) {
    sim::ReaderState s;
    s.records = std::move(records);
    return s;
}

QByteArray line(const QByteArray& record) {
    return ops::recordLine(record);
}

QByteArray fileBytes(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return "<missing>";
    return f.readAll();
}

struct Upload : WindowFixture {
    explicit Upload(sim::ReaderState s = {}) : WindowFixture(std::move(s)) {
        path = dir.filePath(QStringLiteral("upload.txt"));
        dialogs.savePath = path;
    }
    QTemporaryDir dir;
    QString path;
};
} // namespace

class UploadTest : public QObject {
    Q_OBJECT
private slots:
    void recordLineBytes_data() {
        QTest::addColumn<int>("length");
        QTest::addColumn<int>("spaces");
        QTest::newRow("empty") << 0 << 0;
        QTest::newRow("3") << 3 << 11;
        QTest::newRow("13") << 13 << 1;
        QTest::newRow("14") << 14 << 0;
        QTest::newRow("15") << 15 << 13;
        QTest::newRow("28") << 28 << 0;
        QTest::newRow("500") << 500 << 4;
    }
    void recordLineBytes() {
        QFETCH(int, length);
        QFETCH(int, spaces);
        const QByteArray record(length, 'r');
        QCOMPARE(ops::recordLine(record), record + QByteArray(spaces, ' ') + "\r\r\n");
    }

    void uploadsEveryRecord() {
        Upload u(withRecords({"ABC", std::string(13, 'd'), std::string(14, 'e'),
                              std::string(15, 'f'), "", "END ", "end", "ENDX"}));
        u.w().Command8_Click();
        QCOMPARE(u.dialogs.messages, QStringList{kComplete});
        const QByteArray expected = QByteArray::fromHex("414243"
                                                        "2020202020202020202020"
                                                        "0d0d0a") +
                                    line(QByteArray(13, 'd')) + line(QByteArray(14, 'e')) +
                                    line(QByteArray(15, 'f')) + "\r\r\n" + line("END ") +
                                    line("end") + line("ENDX");
        QCOMPARE(fileBytes(u.path), expected);
        QCOMPARE(u.w().uploadFile(), u.path);
        QCOMPARE(u.c().Label12->text(), QStringLiteral("Records Uploaded: 00008"));
        QVERIFY(u.c().Label12->isHidden());
        QTRY_COMPARE(framesOf(u.reader1),
                     QStringLiteral("V\\r p\\r lr\\r") + QStringLiteral(" l\\r").repeated(9));
        QVERIFY(u.portReleased(u.reader1));

        const ui::SaveRequest& r = u.dialogs.saveRequests.at(0);
        QCOMPARE(r.fileName, QStringLiteral("upload.txt"));
        QCOMPARE(r.defaultSuffix, QStringLiteral("txt"));
        QCOMPARE(r.filter, QStringLiteral("Text (*.txt)"));
        QVERIFY(r.confirmOverwrite);
    }

    // A reply cut at 500 characters is a record of those; the rest is drained.
    void longRecordIsCut() {
        Upload u(withRecords({std::string(600, 'x'), "next"}));
        u.w().Command8_Click();
        QCOMPARE(fileBytes(u.path), line(QByteArray(500, 'x')) + line("next"));
    }

    // A reader that answers at once, before the window's thread could have
    // emptied the receive side after its request, loses nothing.
    void instantReaderLosesNothing() {
        std::vector<std::string> records;
        records.reserve(300);
        for (int i = 0; i < 300; ++i)
            records.push_back("RECORD " + std::to_string(i));
        Upload u(withRecords(records));
        u.reader1.setTurnaround(0ms);
        u.w().Command8_Click();
        QCOMPARE(u.dialogs.messages, QStringList{kComplete});
        QByteArray expected;
        for (const std::string& r : records)
            expected += line(QByteArray::fromStdString(r));
        QCOMPARE(fileBytes(u.path), expected);
    }

    void noRecords() {
        Upload u;
        u.c().Label12->setText(QStringLiteral("earlier"));
        bool shownDuring = false;
        u.dialogs.onMessage = [&](const QString&) { shownDuring = u.c().Label12->isVisible(); };
        u.w().show();
        u.w().Command8_Click();
        QCOMPARE(u.dialogs.messages, QStringList{kComplete});
        QVERIFY(QFile::exists(u.path));
        QCOMPARE(fileBytes(u.path), QByteArray());
        QCOMPARE(u.c().Label12->text(), QStringLiteral("earlier"));
        QVERIFY(!shownDuring && u.c().Label12->isHidden());
    }

    void progressLabel_data() {
        QTest::addColumn<int>("records");
        QTest::addColumn<QString>("shown");
        QTest::newRow("1") << 1 << "Records Uploaded: 00001";
        QTest::newRow("10") << 10 << "Records Uploaded: 00010";
    }
    void progressLabel() {
        QFETCH(int, records);
        QFETCH(QString, shown);
        Upload u(withRecords(std::vector<std::string>(records, "rec")));
        u.w().show();
        bool shownDuring = false;
        const auto poll =
            whenReceived(u.reader1, "lr\r", [&] { shownDuring = u.c().Label12->isVisible(); });
        u.w().Command8_Click();
        QVERIFY(shownDuring);
        QCOMPARE(u.c().Label12->text(), shown);
        QVERIFY(u.c().Label12->isHidden());
    }

    // A time-out before the third character is a failed exchange; after it,
    // what came is a record.
    void replyTimesOut_data() {
        QTest::addColumn<QString>("reply");
        QTest::addColumn<bool>("fails");
        QTest::newRow("0 chars") << "" << true;
        QTest::newRow("1 char") << "x" << true;
        QTest::newRow("2 chars") << "xy" << true;
        QTest::newRow("3 chars") << "xyz" << false;
    }
    void replyTimesOut() {
        QFETCH(QString, reply);
        QFETCH(bool, fails);
        Upload u(withRecords({"A1", "B2", "C3", "D4"}));
        sim::Fault fault;
        fault.replace = reply.toStdString();
        u.reader1.setFault("l", fault, 2, 1);
        u.w().show();
        u.w().Command8_Click();
        if (fails) {
            QCOMPARE(u.dialogs.messages, QStringList{kCommError});
            QCOMPARE(fileBytes(u.path), line("A1") + line("B2"));
            QTRY_COMPARE(framesOf(u.reader1), QStringLiteral("V\\r p\\r lr\\r l\\r l\\r l\\r"));
        } else {
            QCOMPARE(u.dialogs.messages, QStringList{kComplete});
            QCOMPARE(fileBytes(u.path), line("A1") + line("B2") + line("xyz") + line("D4"));
        }
        QVERIFY(u.c().Label12->isHidden());
        QVERIFY(u.portReleased(u.reader1));
    }

    void protectedReader() {
        sim::ReaderState s = withRecords({"A"});
        s.passwordProtected = true;
        Upload u(s);
        u.w().Command8_Click();
        QCOMPARE(u.dialogs.messages,
                 QStringList{QString::fromLatin1(ops::messages::passwordProtected)});
        QTRY_COMPARE(framesOf(u.reader1), QStringLiteral("V\\r p\\r"));
        QVERIFY(!QFile::exists(u.path));
    }

    void cancel() {
        Upload u(withRecords({"A"}));
        u.dialogs.savePath.reset();
        u.w().Command8_Click();
        QVERIFY(u.dialogs.messages.isEmpty());
        QVERIFY(u.reader1.received().empty());
        QVERIFY(u.w().uploadFile().isEmpty());
        QVERIFY(u.portReleased(u.reader1));
    }

    void secondUploadStartsAfresh() {
        Upload u(withRecords({"A", "B", "C"}));
        u.w().Command8_Click();
        u.reader1.setState(withRecords({"Z"}));
        u.w().Command8_Click();
        QCOMPARE(u.dialogs.saveRequests.size(), 2);
        QCOMPARE(u.dialogs.saveRequests.at(1).fileName, QStringLiteral("upload.txt"));
        QCOMPARE(fileBytes(u.path), line("Z"));
        QCOMPARE(u.c().Label12->text(), QStringLiteral("Records Uploaded: 00001"));
    }

    void fileCannotBeCreated() {
        Upload u(withRecords({"A"}));
        u.path = u.dir.filePath(QStringLiteral("no/such/folder/upload.txt"));
        u.dialogs.savePath = u.path;
        bool openDuringMessage = true;
        u.dialogs.onMessage = [&](const QString&) {
            openDuringMessage = u.w().readerLink().isOpen();
        };
        u.w().Command8_Click();
        QCOMPARE(u.dialogs.messages.size(), 1);
        QVERIFY2(u.dialogs.messages[0].contains(u.path), qPrintable(u.dialogs.messages[0]));
        QVERIFY(!openDuringMessage);
        QVERIFY(u.portReleased(u.reader1));
    }

    // A full disk mid-upload: the file keeps every whole line written before.
    void diskFull() {
        // Lines longer than the port's lock file, which the limit also meets.
        Upload u(
            withRecords({std::string(100, 'a'), std::string(100, 'b'), std::string(100, 'c')}));
        const qint64 twoLines = 2 * line(QByteArray(100, 'a')).size();
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit old{};
        getrlimit(RLIMIT_FSIZE, &old);
        rlimit tiny = old;
        tiny.rlim_cur = static_cast<rlim_t>(twoLines + 10);
        QCOMPARE(setrlimit(RLIMIT_FSIZE, &tiny), 0);
        u.w().Command8_Click();
        setrlimit(RLIMIT_FSIZE, &old);
        QCOMPARE(u.dialogs.messages.size(), 1);
        QVERIFY2(u.dialogs.messages[0].contains(u.path), qPrintable(u.dialogs.messages[0]));
        QCOMPARE(fileBytes(u.path), line(QByteArray(100, 'a')) + line(QByteArray(100, 'b')));
        QVERIFY(u.portReleased(u.reader1));
    }

    void deviceFull() {
        Upload u(withRecords({"A"}));
        u.path = QStringLiteral("/dev/full");
        u.dialogs.savePath = u.path;
        u.w().Command8_Click();
        QCOMPARE(u.dialogs.messages.size(), 1);
        QVERIFY2(u.dialogs.messages[0].contains(u.path), qPrintable(u.dialogs.messages[0]));
    }

    // A reader that never says END: stop at the count's limit and say so.
    void countLimit() {
        Upload u;
        u.reader1.setTurnaround(0ms);
        sim::Fault endless;
        endless.replace = "REC\r";
        u.reader1.setFault("l", endless);
        u.w().Command8_Click();
        QCOMPARE(u.dialogs.messages,
                 QStringList{QString::fromLatin1(ops::messages::uploadCountLimit)});
        QCOMPARE(QFileInfo(u.path).size(), 32768 * line("REC").size());
        QCOMPARE(u.c().Label12->text(), QStringLiteral("Records Uploaded: 32767"));
        QVERIFY(u.portReleased(u.reader1));
    }

    void clicksDuringUpload() {
        Upload u(withRecords({"A", "B", "C"}));
        sim::Fault slow;
        slow.gapBefore = 0;
        slow.gap = 120ms;
        u.reader1.setFault("l", slow, 1, 1);
        ClickEveryButton clicker(u.c(), 10);
        u.w().Command8_Click();
        clicker.stop();
        QVERIFY(clicker.rounds() > 0);
        QCOMPARE(u.dialogs.messages, QStringList{kComplete});
        QCOMPARE(u.dialogs.saveRequests.size(), 1);
        QTRY_COMPARE(framesOf(u.reader1), QStringLiteral("V\\r p\\r lr\\r l\\r l\\r l\\r l\\r"));
        QCOMPARE(fileBytes(u.path), line("A") + line("B") + line("C"));
    }

    void closeMidUpload() {
        Upload u(withRecords({"A", "B", "C"}));
        sim::Fault stalls; // the third record: two characters, then nothing
        stalls.replace = "Cx";
        stalls.gapBefore = 1;
        stalls.gap = 5000ms;
        u.reader1.setFault("l", stalls, 2, 1);
        u.w().show();
        const auto poll = whenReceived(u.reader1, "l\rl\rl\r", [&] { u.w().close(); });
        u.w().Command8_Click();
        QVERIFY(u.dialogs.messages.isEmpty());
        QCOMPARE(fileBytes(u.path), line("A") + line("B"));
        QVERIFY(u.portReleased(u.reader1));
    }
};

QTEST_MAIN(UploadTest)
#include "upload_test.moc"
