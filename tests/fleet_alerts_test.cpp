// When watch --on-failure tells a person, under a clock the test sets, and
// the program it tells: real processes, scripts written here.

#include "alert_program.h"
#include "failure_alerts.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <optional>

using namespace std::chrono_literals;

namespace {

// Checks when a failing reader is reported and how the program that reports it is run. The streak
// tests turn minutes into times with at() and feed them to FailureAlerts and FailureStreak, so no
// real time has to pass; told() turns each answer into text for comparison. findProgram() checks
// how a name becomes an absolute path or a reason for refusal. The remaining tests write shell
// scripts with script(), run them through AlertProgram and collect each ProgramEnd from a
// callback.
const QDateTime kStart(QDate(2026, 12, 15), QTime(3, 0), Qt::UTC);

// Counted in UTC, so that 1440 minutes is always one day, with no clock change in between.
QDateTime at(int minutes) {
    return kStart.addSecs(qint64(minutes) * 60);
}

// "kind@since" in minutes from the start, "-" for nothing told.
QString told(const std::optional<fleet::Alert>& alert) {
    if (!alert)
        return QStringLiteral("-");
    // The minute is when the streak began, not when it is told: a repeat at minute 1440 of a
    // streak from 0 reads still-failing@0.
    return QStringLiteral("%1@%2")
        .arg(fleet::alertKindName(alert->kind))
        .arg(kStart.secsTo(alert->since) / 60);
}

// A script in `dir` that runs `body` under /bin/sh; its path.
QString script(const QTemporaryDir& dir, const QString& name, const QByteArray& text) {
    const QString path = dir.filePath(name);
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(text) != text.size())
        return {};
    // Closed before it is run, which flushes the text; Linux also refuses to execute a file that
    // is still open for writing.
    f.close();
    f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return path;
}

} // namespace

class FleetAlertsTest : public QObject {
    Q_OBJECT
private slots:
    // Events: reader, then f (failed), u (unavailable) or c (collected),
    // then @minutes for f and u. A day is 1440 minutes.
    void streaks_data() {
        QTest::addColumn<QStringList>("events");
        QTest::addColumn<QStringList>("expected");
        // ac needs no time: the alert it brings carries the start of the streak it ends.
        QTest::newRow("failed, then collected")
            << QStringList{"af@0", "ac"} << QStringList{"failed@0", "collected@0"};
        QTest::newRow("retries of one streak are not told")
            << QStringList{"af@0", "af@2", "af@60", "af@1439", "ac"}
            << QStringList{"failed@0", "-", "-", "-", "collected@0"};
        // After the telling at 1440, minute 2879 is only 1439 minutes on and stays quiet; 2880
        // makes the next full day.
        QTest::newRow("told again each day it lasts")
            << QStringList{"af@0", "af@1440", "af@1500", "af@2879", "af@2880"}
            << QStringList{"failed@0", "still-failing@0", "-", "-", "still-failing@0"};
        QTest::newRow("a port that stays unavailable")
            << QStringList{"au@0", "au@1", "au@1439", "au@1440", "ac"}
            << QStringList{"unavailable@0", "-", "-", "still-failing@0", "collected@0"};
        // Unavailable and failed share one streak, so the failure at 10 is told once as new but
        // dates from 0; au@30 brings nothing new.
        QTest::newRow("a collection failing where the port was told of")
            << QStringList{"au@0", "au@1", "af@10", "af@20", "au@30", "ac"}
            << QStringList{"unavailable@0", "-", "failed@0", "-", "-", "collected@0"};
        // The other way round, a lost port after a failure is not news, though it keeps the streak
        // going to its daily repeat.
        QTest::newRow("a port that blips while its reader fails")
            << QStringList{"af@0", "au@1", "af@5", "au@1439", "au@1440"}
            << QStringList{"failed@0", "-", "-", "-", "still-failing@0"};
        QTest::newRow("collected without failing: nothing")
            << QStringList{"ac", "ac"} << QStringList{"-", "-"};
        QTest::newRow("a new streak after a collection")
            << QStringList{"af@0", "ac", "af@5", "af@6", "ac", "ac"}
            << QStringList{"failed@0", "collected@0", "failed@5", "-", "collected@5", "-"};
        // b's day starts at its own minute 1, so 1441 is its first repeat, and a's collection does
        // not end b's streak.
        QTest::newRow("readers apart")
            << QStringList{"af@0", "bf@1", "bf@2", "ac", "bf@1441", "bc"}
            << QStringList{"failed@0",    "failed@1",        "-",
                           "collected@0", "still-failing@1", "collected@1"};
        // A time before the last telling restarts the count at 0, so 1440 is told, but the streak
        // keeps its first start of 1000.
        QTest::newRow("a clock set back counts from there")
            << QStringList{"af@1000", "af@0", "af@1439", "af@1440"}
            << QStringList{"failed@1000", "-", "-", "still-failing@1000"};
    }
    void streaks() {
        QFETCH(QStringList, events);
        QFETCH(QStringList, expected);
        fleet::FailureAlerts alerts;
        QStringList got;
        for (const QString& e : events) {
            const QString reader = e.left(1);
            const QChar what = e.at(1);
            // af@1440 splits into a, f and 1440. For ac there is nothing past position 3, so
            // toInt() gives 0, which goes unused.
            const int minutes = e.mid(3).toInt();
            if (what == QLatin1Char('f'))
                got << told(alerts.failed(reader, at(minutes)));
            else if (what == QLatin1Char('u'))
                got << told(alerts.unavailable(reader, at(minutes)));
            else
                got << told(alerts.collected(reader));
        }
        QCOMPARE(got, expected);
    }

    // The rule a port's unavailability is said again by, each hour.
    void hourlyStreak() {
        using Tell = fleet::FailureStreak::Tell;
        fleet::FailureStreak streak(1h);
        QVERIFY(!streak.end());
        QCOMPARE(streak.failing(at(0)), Tell::First);
        QCOMPARE(streak.failing(at(59)), Tell::Nothing);
        QCOMPARE(streak.failing(at(60)), Tell::Again);
        QCOMPARE(streak.failing(at(119)), Tell::Nothing);
        // The repeat at minute 60 restarted the hour but did not move the start of the streak.
        QCOMPARE(streak.since(), std::optional(at(0)));
        QVERIFY(streak.end());
        QVERIFY(!streak.failing());
        // Minute 120 is an hour after the last telling and would be Again if end() had not closed
        // the streak.
        QCOMPARE(streak.failing(at(120)), Tell::First);
        QCOMPARE(streak.since(), std::optional(at(120)));
    }

    void findProgram_data() {
        // DIR: a scratch folder with run.sh (executable), plain.txt (not)
        // and sub/.
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("problem");
        QTest::addColumn<QString>("path"); // as it will run; empty: not checked
        using Problem = fleet::ProgramFound::Problem;
        QTest::newRow("absolute") << "DIR/run.sh" << int(Problem::None) << "DIR/run.sh";
        QTest::newRow("a path in another form")
            << "DIR/sub/../run.sh" << int(Problem::None) << "DIR/run.sh";
        // Where sh lies differs between systems, so only an absolute, executable path is asked
        // for.
        QTest::newRow("a name on PATH") << "sh" << int(Problem::None) << "";
        QTest::newRow("a name not on PATH")
            << "quar-zt-no-such-program" << int(Problem::NotOnPath) << "";
        QTest::newRow("relative") << "./run.sh" << int(Problem::Relative) << "";
        // A slash makes it a path, so PATH is not searched even without a leading ./.
        QTest::newRow("relative, in a folder") << "sub/run.sh" << int(Problem::Relative) << "";
        QTest::newRow("missing") << "DIR/gone.sh" << int(Problem::Missing) << "";
        QTest::newRow("a folder") << "DIR/sub" << int(Problem::NotAFile) << "";
        QTest::newRow("not executable") << "DIR/plain.txt" << int(Problem::NotExecutable) << "";
        QTest::newRow("empty") << "" << int(Problem::Relative) << "";
    }
    void findProgram() {
        QFETCH(QString, name);
        QFETCH(int, problem);
        QFETCH(QString, path);
        QTemporaryDir dir;
        QVERIFY(!script(dir, QStringLiteral("run.sh"), "#!/bin/sh\n").isEmpty());
        QFile plain(dir.filePath(QStringLiteral("plain.txt")));
        QVERIFY(plain.open(QIODevice::WriteOnly));
        plain.close();
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("sub")));
        name.replace(QStringLiteral("DIR"), dir.path());
        path.replace(QStringLiteral("DIR"), dir.path());
        const fleet::ProgramFound found = fleet::findProgram(name);
        QCOMPARE(int(found.problem), problem);
        if (problem != int(fleet::ProgramFound::Problem::None)) {
            // A refusal must not leave a path that a caller could run by mistake.
            QVERIFY(found.path.isEmpty());
        } else {
            QVERIFY(QFileInfo(found.path).isAbsolute());
            QVERIFY(QFileInfo(found.path).isExecutable());
            if (!path.isEmpty())
                QCOMPARE(found.path, path);
        }
    }

    // Each run gets its input on standard input, whole, once; how it ended
    // is told once, whatever the program does with it.
    void programEnds_data() {
        QTest::addColumn<QByteArray>("text"); // IN: where its input is copied
        QTest::addColumn<int>("how");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<bool>("copied");
        using How = fleet::ProgramEnd::How;
        // cat ends only at the end of its input, so this row would time out if standard input were
        // left open.
        QTest::newRow("reads it, exit 0")
            << QByteArray("#!/bin/sh\ncat > 'IN'\n") << int(How::Exited) << 0 << true;
        QTest::newRow("exit 3") << QByteArray("#!/bin/sh\ncat > 'IN'\nexit 3\n") << int(How::Exited)
                                << 3 << true;
        // More than a pipe holds, to a program that never reads it.
        QTest::newRow("does not read it")
            << QByteArray("#!/bin/sh\nexit 0\n") << int(How::Exited) << 0 << false;
        // exec puts sleep in place of the shell, so the process that is killed is the one that
        // hangs. Its exit code is not compared.
        QTest::newRow("hangs") << QByteArray("#!/bin/sh\ncat > 'IN'\nexec sleep 600\n")
                               << int(How::TimedOut) << 0 << true;
        QTest::newRow("killed") << QByteArray("#!/bin/sh\ncat > 'IN'\nkill -9 $$\n")
                                << int(How::Crashed) << 0 << true;
        // The script exists and is executable, so this failure shows only when it is started.
        QTest::newRow("no interpreter")
            << QByteArray("#!/nonexistent/interpreter\n") << int(How::CouldNotStart) << 0 << false;
    }
    void programEnds() {
        QFETCH(QByteArray, text);
        QFETCH(int, how);
        QFETCH(int, exitCode);
        QFETCH(bool, copied);
        QTemporaryDir dir;
        const QString in = dir.filePath(QStringLiteral("in.json"));
        const QString path =
            script(dir, QStringLiteral("tell"), text.replace("IN", QFile::encodeName(in)));
        QVERIFY(!path.isEmpty());
        // Short, so the hang ends soon; the others end long before.
        fleet::AlertProgram program(path, 1s);
        // The label holds shell syntax that must arrive as plain bytes. The other input is 1048576
        // bytes, against the 65536 a Linux pipe holds by default, so writing it cannot finish
        // while nobody reads.
        const QByteArray input =
            copied ? QByteArray("{\"event\":\"failed\",\"label\":\"$(touch x)\"}\n")
                   : QByteArray(1 << 20, 'x');
        std::vector<fleet::ProgramEnd> ends;
        program.run(input, [&ends](const fleet::ProgramEnd& end) { ends.push_back(end); });
        QTRY_VERIFY_WITH_TIMEOUT(!ends.empty(), 60000);
        QCOMPARE(program.running(), 0);
        QCOMPARE(int(ends.front().how), how);
        if (how == int(fleet::ProgramEnd::How::Exited))
            QCOMPARE(ends.front().exitCode, exitCode);
        if (how == int(fleet::ProgramEnd::How::CouldNotStart))
            QVERIFY(!ends.front().reason.isEmpty());
        if (copied) {
            QFile got(in);
            QVERIFY(got.open(QIODevice::ReadOnly));
            QCOMPARE(got.readAll(), input);
        }
        // Nothing is left to stop, so finish() must not tell the same end a second time.
        program.finish(0ms);
        QCOMPARE(ends.size(), size_t(1));
        QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral("x"))));
    }

    // Several at once; the end of the watch kills what is left, each told
    // once; a program destroyed with one running tells nobody.
    void finishKillsWhatIsLeft() {
        QTemporaryDir dir;
        const QString hang = script(dir, QStringLiteral("hang"), "#!/bin/sh\nexec sleep 600\n");
        const QString quick = script(dir, QStringLiteral("quick"), "#!/bin/sh\ncat >/dev/null\n");
        fleet::AlertProgram hanging(hang);
        std::vector<fleet::ProgramEnd> ends;
        const auto keep = [&ends](const fleet::ProgramEnd& end) { ends.push_back(end); };
        hanging.run("{}\n", keep);
        hanging.run("{}\n", keep);
        QCOMPARE(hanging.running(), 2);
        // No time is granted, so both are killed and told as Stopped, not as TimedOut.
        hanging.finish(0ms);
        QCOMPARE(hanging.running(), 0);
        QCOMPARE(ends.size(), size_t(2));
        for (const fleet::ProgramEnd& end : ends)
            QCOMPARE(int(end.how), int(fleet::ProgramEnd::How::Stopped));

        // The wait ends as soon as the last one has.
        fleet::AlertProgram quickly(quick);
        ends.clear();
        quickly.run("{}\n", keep);
        // Ten minutes is longer than QTest's default limit of five for a test function, so waiting
        // it out would fail.
        quickly.finish(std::chrono::minutes(10));
        QCOMPARE(ends.size(), size_t(1));
        QVERIFY(ends.front().ok());

        bool told = false;
        {
            // The block ends the object's life with the script still running; told outlives it, so
            // a call from the destructor would be seen.
            fleet::AlertProgram left(hang);
            left.run("{}\n", [&told](const fleet::ProgramEnd&) { told = true; });
            QCOMPARE(left.running(), 1);
        }
        QVERIFY(!told);
    }
};

QTEST_GUILESS_MAIN(FleetAlertsTest)
#include "fleet_alerts_test.moc"
