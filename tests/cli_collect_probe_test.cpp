// quar-zt-cli's probe of the adapters, and collect's empty cradles: what is
// found, nothing found, a signal mid-probe, and --absent-ok.

#include "cli_process.h"
#include "collect_readers.h"
#include "collected_files.h"
#include "line_text.h"
#include "messages.h"
#include "record_format.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QTest>

#include <csignal>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

using testfiles::bytesOf;
using testfiles::recordsOf;
using testfiles::windowLines;

} // namespace

// Runs the program as a separate process against simulated readers and compares its exit code,
// standard output and standard error with what is expected. The probe tests point --by-id at a
// folder of symbolic links they make themselves. The collect test describes its readers as a
// string with one letter each, and a letter's position also indexes the expected statuses, the
// labels and the entries of the JSON report. Each slot whose name ends in _data fills the table
// that Qt Test feeds, row by row, to the slot of the same name without it.
class CliCollectProbeTest : public QObject {
    Q_OBJECT
private slots:
    // ports --probe identifies every adapter at once and says which holds a
    // reader; it opens nothing but the adapters.
    void probe() {
        Readers readers(2);
        // The second port stays present and only its V command goes unanswered, so the probe meets
        // a port without a reader rather than a missing port.
        readers[1].setFault("V", [] {
            sim::Fault silent;
            silent.noAnswer = true;
            return silent;
        }());
        Cli cli;
        const QString links = cli.path(QStringLiteral("by-id"));
        QVERIFY(QDir().mkpath(links));
        QVERIFY(QFile::link(readers.port(0), links + QStringLiteral("/usb-SIM_A-if00-port0")));
        QVERIFY(QFile::link(readers.port(1), links + QStringLiteral("/usb-SIM_B-if00-port0")));
        // A link whose target does not exist, as an unplugged adapter might leave it. Neither run
        // may list it: the text is compared whole and the JSON must hold exactly two ports.
        QVERIFY(QFile::link(QStringLiteral("/nonexistent/ttyUSB9"),
                            links + QStringLiteral("/usb-SIM_GONE-if00-port0")));
        const CliRun plain = cli.run({"ports", "--probe", "--by-id", links});
        QCOMPARE(plain.exitCode, 0);
        // Comparing the whole output also fixes the order of the lines and rules out a third one.
        // The one arg() call fills both %1 places with the folder.
        QCOMPARE(QString::fromUtf8(plain.out),
                 QStringLiteral("%1/usb-SIM_A-if00-port0  reader: QUAR ZT SERIES  1 V2.10\n"
                                "%1/usb-SIM_B-if00-port0  no reader answered\n")
                     .arg(links));
        const CliRun json = cli.run({"ports", "--probe", "--by-id", links, "--json"});
        QCOMPARE(json.exitCode, 0);
        const QJsonArray ports = jsonOf(json.out).value(QStringLiteral("ports")).toArray();
        QCOMPARE(ports.size(), 2);
        QVERIFY(ports.at(0).toObject().value(QStringLiteral("reader")).toBool());
        // The silent port is still reported, with a status of its own; the text form of the same
        // result is "no reader answered".
        QCOMPARE(ports.at(1).toObject().value(QStringLiteral("status")).toString(),
                 QStringLiteral("not-connected"));
        // One V for each of the two runs above, and nothing else: a probe that repeated its
        // question or sent a further command would leave more frames here. The comparison is
        // retried until it holds or times out.
        QTRY_COMPARE(framesOf(readers[0]), QStringLiteral("V\\r V\\r"));
    }

    // Nothing to probe is said, with the way to take the built-in ports
    // too, and is no failure; with --json the empty list says it.
    void probeFindsNothing_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("said");
        QTest::newRow("adapters only")
            << QStringList{"ports", "--probe"}
            << "quar-zt-cli: no USB adapter to probe; --include-built-in probes the built-in "
               "ports too\n";
        // The hint about --include-built-in is missing from this message, since the option is
        // already given.
        QTest::newRow("built-in too") << QStringList{"ports", "--probe", "--include-built-in"}
                                      << "quar-zt-cli: no serial port to probe\n";
        // The empty string means that standard error must stay empty here; the result is in the
        // JSON alone.
        QTest::newRow("json") << QStringList{"ports", "--probe", "--json"} << QString();
    }

    void probeFindsNothing() {
        QFETCH(QStringList, args);
        QFETCH(QString, said);
        Cli cli;
        const QString empty = cli.path(QStringLiteral("by-id"));
        QVERIFY(QDir().mkpath(empty));
        // The stream operator appends to args itself, so the --json test further down looks at the
        // extended list, which still holds the row's own options.
        const CliRun run = cli.run(args << QStringLiteral("--by-id") << empty);
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(QString::fromUtf8(run.err), said);
        if (args.contains(QLatin1String("--json")))
            QVERIFY(jsonOf(run.out).value(QStringLiteral("ports")).toArray().isEmpty());
        else
            QVERIFY(run.out.isEmpty());
    }

    // A signal while the adapters are probed stops the probe: said as a
    // stop with the signal's code, never as a probe done.
    void probeStoppedBySignal() {
        sim::ReaderState state;
        sim::SimReader reader(state);
        // An identification that trickles in for seconds, each byte well
        // within the reply's time-out: the signal finds the probe waiting.
        reader.setByteTime(25ms);
        // The whole answer is 99 bytes at 25 ms each, about 2.5 seconds, which leaves ample time
        // for the signal to arrive before the identification is complete.
        sim::Fault slow;
        slow.replace = std::string(99, 'Q');
        reader.setFault("V", slow);
        Cli cli;
        const QString links = cli.path(QStringLiteral("by-id"));
        QVERIFY(QDir().mkpath(links));
        QVERIFY(QFile::link(QString::fromStdString(reader.portName()),
                            links + QStringLiteral("/usb-SIM_A-if00-port0")));
        cli.start({"ports", "--probe", "--by-id", links, "--json"});
        // The signal may go out only once the V command has reached the reader. Sent earlier, it
        // could hit the program while it is still starting, and the test would no longer show a
        // probe being interrupted.
        QVERIFY(reader.waitFor([](const std::string& got) { return got == "V\r"; }));
        ::kill(cli.pid(), SIGTERM);
        const CliRun run = cli.finish();
        // The shell's convention for a process ended by a signal: SIGTERM is 15 on Linux, so the
        // exit code is 143.
        QCOMPARE(run.exitCode, 128 + SIGTERM);
        const QJsonObject report = jsonOf(run.out);
        QCOMPARE(report.value(QStringLiteral("status")).toString(), QStringLiteral("cancelled"));
        const QJsonArray ports = report.value(QStringLiteral("ports")).toArray();
        // The port being probed when the signal came is still listed, marked as cancelled like the
        // report as a whole, so the list does not look like that of a machine without adapters.
        QCOMPARE(ports.size(), 1);
        QCOMPARE(ports.at(0).toObject().value(QStringLiteral("status")).toString(),
                 QStringLiteral("cancelled"));
        QVERIFY(portReleased(reader));
    }

    // A port that opens but where no reader answers is an empty cradle:
    // with --absent-ok it is absent, said on standard output only, and the
    // exit leaves it out; without, it fails as before. A port that does not
    // open is a failure either way.
    // An identification begun and not finished is a reader that failed,
    // never an empty cradle.
    void absentOk_data() {
        QTest::addColumn<QString>("readers"); // as Cradles takes them
        QTest::addColumn<bool>("absentOk");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QStringList>("statuses");
        QTest::addColumn<QString>("status"); // the report's own
        QTest::addColumn<QString>("total");
        // Without the option an empty cradle counts as failed, the exit code is 4, and the total
        // line has no "absent" part at all.
        QTest::newRow("an empty cradle")
            << "de" << false << 4 << QStringList{"done", "not-connected"} << "not-connected"
            << "2 readers: 1 done, 1 failed; 3 records";
        QTest::newRow("an empty cradle, --absent-ok")
            << "de" << true << 0 << QStringList{"done", "absent"} << "done"
            << "2 readers: 1 done, 1 absent, 0 failed; 3 records";
        QTest::newRow("an empty cradle first, --absent-ok")
            << "ed" << true << 0 << QStringList{"absent", "done"} << "done"
            << "2 readers: 1 done, 1 absent, 0 failed; 3 records";
        // Even with no reader found anywhere the run counts as done and exits with 0, because
        // absent cradles are not failures.
        QTest::newRow("every cradle empty, --absent-ok")
            << "ee" << true << 0 << QStringList{"absent", "absent"} << "done"
            << "2 readers: 0 done, 2 absent, 0 failed; 0 records";
        // Absence does not hide a real failure beside it: the empty cradle adds nothing to the
        // exit code, and the port that cannot be opened sets it to 3.
        QTest::newRow("a missing port, --absent-ok")
            << "em" << true << 3 << QStringList{"absent", "cannot-open"} << "cannot-open"
            << "2 readers: 0 done, 1 absent, 1 failed; 0 records";
        QTest::newRow("an identification cut short, --absent-ok")
            << "dc" << true << 6 << QStringList{"done", "communication-error"}
            << "communication-error"
            << "2 readers: 1 done, 0 absent, 1 failed; 3 records";
        // The failing reader comes first here, so the row also shows that the second one is still
        // collected: 1 done, 3 records.
        QTest::newRow("an identification that stalls, --absent-ok")
            << "sd" << true << 6 << QStringList{"communication-error", "done"}
            << "communication-error"
            << "2 readers: 1 done, 0 absent, 1 failed; 3 records";
        QTest::newRow("an identification that starts late, --absent-ok")
            << "ld" << true << 6 << QStringList{"communication-error", "done"}
            << "communication-error"
            << "2 readers: 1 done, 0 absent, 1 failed; 3 records";
        // The same failure without the option gives the same exit code 6, so --absent-ok has no
        // bearing on a broken identification.
        QTest::newRow("an identification cut short")
            << "c" << false << 6 << QStringList{"communication-error"} << "communication-error"
            << "1 readers: 0 done, 1 failed; 0 records";
    }

    void absentOk() {
        QFETCH(QString, readers);
        QFETCH(bool, absentOk);
        QFETCH(int, exitCode);
        QFETCH(QStringList, statuses);
        QFETCH(QString, status);
        QFETCH(QString, total);
        Cli cli;
        const QString out = cli.path(QStringLiteral("out"));
        QVERIFY(QDir().mkpath(out));
        // Each row runs twice, first with --json and then as text, and both runs must agree on the
        // exit code and on standard error.
        for (const bool json : {true, false}) {
            // Afresh: what a stalled answer still owes reaches no later run.
            const Cradles cradles(readers, cli);
            QStringList args =
                QStringList{"collect", "--out", out, "--name", "{reader}.txt"} + cradles.args;
            if (absentOk)
                args << "--absent-ok";
            QStringList failures;
            for (int i = 0; i < readers.size(); ++i) {
                // Builds the expected standard error in the order of the readers. "absent" adds no
                // line, whereas "not-connected", the same empty cradle without --absent-ok, does.
                if (statuses[i] != QLatin1String("done") && statuses[i] != QLatin1String("absent"))
                    failures << failureLine(cradles, i, readers[i], out) + QLatin1Char('\n');
            }
            const CliRun run = cli.run(json ? args + QStringList{"--json"} : args);
            QCOMPARE(run.exitCode, exitCode);
            QCOMPARE(QString::fromUtf8(run.err), failures.join(QString()));
            if (json) {
                const QJsonObject report = jsonOf(run.out);
                // The report repeats the exit code of the process, so a program that reads only
                // the JSON learns the same result.
                QCOMPARE(report.value(QStringLiteral("exit")).toInt(), exitCode);
                QCOMPARE(report.value(QStringLiteral("status")).toString(), status);
                for (int i = 0; i < readers.size(); ++i) {
                    const QJsonObject r = readerIn(report, i);
                    QCOMPARE(r.value(QStringLiteral("status")).toString(), statuses[i]);
                    if (statuses[i] == QLatin1String("absent"))
                        QCOMPARE(r.value(QStringLiteral("exit")).toInt(), 0);
                }
                // What follows checks the readable report, which only the second pass prints.
                continue;
            }
            const QStringList lines = QString::fromUtf8(run.out).split(QLatin1Char('\n'));
            // One line per reader, the total line, and the empty piece that split() leaves after
            // the final newline: two readers give 4 pieces, one reader gives 3.
            QCOMPARE(lines.size(), int(readers.size()) + 2);
            QCOMPARE(lines.back(), QString());
            QCOMPARE(lines[readers.size()], total);
            for (int i = 0; i < readers.size(); ++i) {
                const QString head = cradles.labels[i] + QStringLiteral("  ") + cradles.devices[i] +
                                     QStringLiteral("  ");
                // The two forms of an empty cradle are compared in full. Other lines are checked
                // only up to the status, and a mismatch prints the line itself.
                if (statuses[i] == QLatin1String("absent"))
                    QCOMPARE(lines[i], head + QStringLiteral("no reader in the cradle"));
                else if (statuses[i] == QLatin1String("not-connected"))
                    QCOMPARE(lines[i],
                             head + QStringLiteral("not-connected at identify  0 records"));
                else
                    QVERIFY2(lines[i].startsWith(head + statuses[i]), qPrintable(lines[i]));
            }
        }
    }
};

// Runs the tests with a QCoreApplication, so no display is needed. The moc include after it is
// required because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(CliCollectProbeTest)
#include "cli_collect_probe_test.moc"
