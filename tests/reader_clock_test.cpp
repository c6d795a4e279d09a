// What a clock reply means: decided once, in the core, for every front end.

#include "reader_clock.h"

#include <QTest>
#include <QTimeZone>

class ReaderClockTest : public QObject {
    Q_OBJECT
private slots:
    void meaning_data() {
        QTest::addColumn<QByteArray>("zone");
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QString>("pc");  // the PC clock, local ISO time
        QTest::addColumn<QString>("iso"); // the instant taken; empty: not a whole clock
        QTest::addColumn<int>("local");
        using L = ops::ReaderClock::LocalTime;
        const QByteArray ny("America/New_York"), berlin("Europe/Berlin");
        // In a gap both offsets of the day are tried, and the one nearer the
        // PC is taken: a reader left on standard time reads as on time.
        QTest::newRow("New York gap, PC on summer time")
            << ny << QByteArray("260308023005") << "2026-03-08T03:30:00"
            << "2026-03-08T02:30:05-05:00" << int(L::Gap);
        QTest::newRow("New York gap, PC long before")
            << ny << QByteArray("270314023000") << "2026-12-14T12:00:00"
            << "2027-03-14T02:30:00-04:00" << int(L::Gap);
        QTest::newRow("New York fold, first pass")
            << ny << QByteArray("261101013000") << "2026-11-01T01:29:00-04:00"
            << "2026-11-01T01:30:00-04:00" << int(L::Fold);
        QTest::newRow("New York fold, second pass")
            << ny << QByteArray("261101013000") << "2026-11-01T01:29:00-05:00"
            << "2026-11-01T01:30:00-05:00" << int(L::Fold);
        QTest::newRow("Berlin gap") << berlin << QByteArray("260329023000") << "2026-03-29T03:31:00"
                                    << "2026-03-29T02:30:00+01:00" << int(L::Gap);
        QTest::newRow("Berlin fold")
            << berlin << QByteArray("261025023000") << "2026-10-25T02:31:00+01:00"
            << "2026-10-25T02:30:00+01:00" << int(L::Fold);
        // Outside the gap and the fold only the offset the zone has then
        // fits, also on the day of the change: a reader left on the old
        // time reads an hour off, never on time.
        QTest::newRow("New York, day of the fold, reader left on summer time")
            << ny << QByteArray("261101100000") << "2026-11-01T09:00:00"
            << "2026-11-01T10:00:00-05:00" << int(L::Unique);
        QTest::newRow("Berlin, day of the gap, reader left on winter time")
            << berlin << QByteArray("260329090000") << "2026-03-29T10:00:00"
            << "2026-03-29T09:00:00+02:00" << int(L::Unique);
        QTest::newRow("Berlin summer")
            << berlin << QByteArray("260704120000") << "2026-07-04T12:00:10"
            << "2026-07-04T12:00:00+02:00" << int(L::Unique);
        // Two-digit years go to the century nearest the PC's year.
        QTest::newRow("year 75 is 2075")
            << ny << QByteArray("750101000000") << "2026-06-01T00:00:00"
            << "2075-01-01T00:00:00-05:00" << int(L::Unique);
        QTest::newRow("year 76 is 1976")
            << ny << QByteArray("760101000000") << "2026-06-01T00:00:00"
            << "1976-01-01T00:00:00-05:00" << int(L::Unique);
        QTest::newRow("29 February 2000")
            << ny << QByteArray("000229000000") << "2026-06-01T00:00:00"
            << "2000-02-29T00:00:00-05:00" << int(L::Unique);
        for (const char* bad : {"260230120000", "261332256199", "261231250000", "2612311200",
                                "26-2-31 12:0", "", "\x1b[2J\r\n"})
            QTest::newRow(("not whole: " + QByteArray(bad).toPercentEncoding(" :-")).constData())
                << ny << QByteArray(bad) << "2026-06-01T00:00:00" << QString() << int(L::Unique);
    }
    void meaning() {
        QFETCH(QByteArray, zone);
        QFETCH(QByteArray, reply);
        QFETCH(QString, pc);
        QFETCH(QString, iso);
        QFETCH(int, local);
        const QTimeZone tz(zone);
        QDateTime now = QDateTime::fromString(pc, Qt::ISODate);
        if (now.timeSpec() == Qt::LocalTime)
            now = QDateTime(now.date(), now.time(), tz);
        const ops::ReaderClock clock = ops::readerClock(reply, now, 2026, tz);
        QCOMPARE(clock.reply, reply);
        QCOMPARE(clock.whole, !iso.isEmpty());
        if (iso.isEmpty()) {
            QVERIFY(!clock.driftSeconds);
            return;
        }
        const QDateTime expected = QDateTime::fromString(iso, Qt::ISODate);
        QCOMPARE(clock.time, expected);
        QCOMPARE(clock.time.offsetFromUtc(), expected.offsetFromUtc());
        QCOMPARE(int(clock.local), local);
        QCOMPARE(*clock.driftSeconds, now.secsTo(expected));
    }

    // What the window shows comes from whatever fields came.
    void shown() {
        const QDateTime now(QDate(2026, 6, 1), QTime(0, 0), Qt::UTC);
        QCOMPARE(ops::readerClock("260305190409", now, 2026).shown,
                 QByteArray("03/05/2026  19:04:09"));
        QCOMPARE(ops::readerClock("", now, 2026).shown, QByteArray("//20  ::"));
    }
};

QTEST_GUILESS_MAIN(ReaderClockTest)
#include "reader_clock_test.moc"
