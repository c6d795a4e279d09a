// Frames and reply meanings, checked against byte vectors written out by hand.

#include "frames.h"
#include "replies.h"

#include <QTest>

using namespace protocol;

class ProtocolTest : public QObject {
    Q_OBJECT
private slots:
    void frames_data() {
        QTest::addColumn<QByteArray>("frame");
        QTest::addColumn<QByteArray>("hex");
        QTest::newRow("identify") << identifyCommand() << QByteArray("560d");
        QTest::newRow("protection query") << protectionQuery() << QByteArray("700d");
        QTest::newRow("clock query") << clockQuery() << QByteArray("740d");
        QTest::newRow("clear") << clearCommand() << QByteArray("636c0d");
        QTest::newRow("upload start") << uploadStartCommand() << QByteArray("6c720d");
        QTest::newRow("next record") << nextRecordCommand() << QByteArray("6c0d");
        QTest::newRow("format 4 off") << formatCommand(4, false)
                                      << QByteArray("5c3030343"
                                                    "00d");
        QTest::newRow("format 150 on") << formatCommand(150, true)
                                       << QByteArray("5c3135303"
                                                     "10d");
        QTest::newRow("limit 0") << recordLimitCommand(0) << QByteArray("7230303030300d");
        QTest::newRow("limit 32767") << recordLimitCommand(32767) << QByteArray("7233323736370d");
        QTest::newRow("clock set") << clockSetCommand({"26", "03", "05", "19", "04", "09"})
                                   << QByteArray("2b3236303330353139303430393"
                                                 "10d");
        QTest::newRow("clock set, empty fields") << clockSetCommand({}) << QByteArray("2b310d");
        QTest::newRow("passwords empty") << passwordCommand("", "")
                                         << QByteArray("0024"
                                                       "20202020202020202020"
                                                       "0d");
        QTest::newRow("password two chars")
            << passwordCommand("ab", "12345") << QByteArray("0024616220202031323334350d");
        QTest::newRow("password leading space, cut") << passwordCommand(" xy", "abcdefg")
                                                     << QByteArray("00242078792020616263646"
                                                                   "50d");
    }
    void frames() {
        QFETCH(QByteArray, frame);
        QFETCH(QByteArray, hex);
        QCOMPARE(frame.toHex(), hex);
    }

    void typeCode_data() {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QByteArray>("code");
        QTest::addColumn<bool>("passwordFacility");
        QTest::newRow("empty") << QByteArray() << QByteArray() << true;
        QTest::newRow("16 chars") << QByteArray(16, 'x') << QByteArray() << true;
        QTest::newRow("17th is 2") << QByteArray(16, 'x') + "2" << QByteArray("2") << false;
        QTest::newRow("17th is 1, longer")
            << QByteArray(16, 'x') + "1abc" << QByteArray("1") << true;
        QTest::newRow("17th is a letter") << QByteArray(16, 'x') + "Z" << QByteArray("Z") << true;
    }
    void typeCode() {
        QFETCH(QByteArray, reply);
        QFETCH(QByteArray, code);
        QFETCH(bool, passwordFacility);
        QCOMPARE(readerTypeCode(reply), code);
        QCOMPARE(hasPasswordFacility(readerTypeCode(reply)), passwordFacility);
    }

    void protection_data() {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<bool>("isProtectedReply");
        QTest::newRow("1") << QByteArray("1") << true;
        QTest::newRow("1x") << QByteArray("1x") << true;
        QTest::newRow("0") << QByteArray("0") << false;
        QTest::newRow("empty") << QByteArray() << false;
        QTest::newRow("x1") << QByteArray("x1") << false;
    }
    void protection() {
        QFETCH(QByteArray, reply);
        QFETCH(bool, isProtectedReply);
        QCOMPARE(isProtected(reply), isProtectedReply);
    }

    void clockDisplay_data() {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QByteArray>("shown");
        QTest::newRow("full") << QByteArray("260305190409") << QByteArray("03/05/2026  19:04:09");
        QTest::newRow("extra ignored")
            << QByteArray("260305190409XYZ") << QByteArray("03/05/2026  19:04:09");
        QTest::newRow("year 19") << QByteArray("190101000000")
                                 << QByteArray("01/01/2019  00:00:00");
        QTest::newRow("year 20") << QByteArray("200101000000")
                                 << QByteArray("01/01/2020  00:00:00");
        QTest::newRow("year 00") << QByteArray("000101000000")
                                 << QByteArray("01/01/2000  00:00:00");
        QTest::newRow("year 99") << QByteArray("990101000000")
                                 << QByteArray("01/01/1999  00:00:00");
        QTest::newRow("year 75, 49 ahead") << QByteArray("75") << QByteArray("//2075  ::");
        QTest::newRow("year 76, 50 back") << QByteArray("76") << QByteArray("//1976  ::");
        QTest::newRow("year not digits") << QByteArray("2x") << QByteArray("//192x  ::");
        QTest::newRow("ends after day") << QByteArray("260305") << QByteArray("03/05/2026  ::");
        QTest::newRow("ends inside month") << QByteArray("263") << QByteArray("3//2026  ::");
        QTest::newRow("one char") << QByteArray("2") << QByteArray("//202  ::");
        QTest::newRow("nothing") << QByteArray() << QByteArray("//20  ::");
    }
    void clockDisplay() {
        QFETCH(QByteArray, reply);
        QFETCH(QByteArray, shown);
        QCOMPARE(clockDisplayText(reply, 2026), shown);
    }

    // Around a century's turn the window slides with the PC's year.
    void yearWindowSlides() {
        QCOMPARE(widenYear("99", 2101), QByteArray("2099"));
        QCOMPARE(widenYear("50", 2101), QByteArray("2150"));
        QCOMPARE(widenYear("51", 2101), QByteArray("2051"));
        QCOMPARE(widenYear("05", 1999), QByteArray("2005"));
        // Both edges of the window, wherever the PC's year falls in its century.
        QCOMPARE(widenYear("30", 2080), QByteArray("2030")); // 50 before
        QCOMPARE(widenYear("29", 2080), QByteArray("2129")); // 49 after
    }

    void endMarker_data() {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<bool>("isEnd");
        QTest::newRow("END") << QByteArray("END") << true;
        QTest::newRow("END space") << QByteArray("END ") << false;
        QTest::newRow("end") << QByteArray("end") << false;
        QTest::newRow("ENDX") << QByteArray("ENDX") << false;
        QTest::newRow("EN") << QByteArray("EN") << false;
        QTest::newRow("space END") << QByteArray(" END") << false;
    }
    void endMarker() {
        QFETCH(QByteArray, reply);
        QFETCH(bool, isEnd);
        QCOMPARE(isEndMarker(reply), isEnd);
    }
};

QTEST_APPLESS_MAIN(ProtocolTest)
#include "protocol_test.moc"
