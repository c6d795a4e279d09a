// quar-zt-cli collect as a process against several simulated readers at
// once: the files and what each reader was sent, the run's exit, a
// termination signal while a protected reader is open, the check passes, and
// what is refused before any port is opened.

#include "cli_process.h"
#include "collect_readers.h"
#include "collected_files.h"
#include "line_text.h"
#include "messages.h"
#include "record_format.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QRegularExpression>
#include <QTest>

#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

using testfiles::bytesOf;
using testfiles::recordsOf;
using testfiles::windowLines;

// A collect of one protected reader, its password in a file of the run's.
QStringList lockedCollect(const Cli& cli, const sim::SimReader& reader) {
    const QString out = cli.path(QStringLiteral("out"));
    QFile pw(cli.path(QStringLiteral("pw.txt")));
    if (!QDir().mkpath(out) || !pw.open(QIODevice::WriteOnly) || pw.write("12345\n") != 6)
        return {};
    return {"collect",         "--out",       out,      "--json",
            "--password-file", pw.fileName(), "--port", QString::fromStdString(reader.portName())};
}

} // namespace

class CliCollectTest : public QObject {
    Q_OBJECT
private slots:
    // Three readers collected at once, each in one opening, each into a file
    // of its own; the clear goes out straight after the end marker and the
    // reader is then found empty; the clocks' drift is reported and set.
    void threeReadersAtOnce() {
        Readers readers(3, 20, true);
        Cli cli;
        const QString out = cli.path(QStringLiteral("out"));
        QVERIFY(QDir().mkpath(out));
        const CliRun run = cli.run(QStringList{"collect", "--out", out, "--clear", "--set-clock",
                                               "--json", "--name", "{reader}.txt"} +
                                   readers.portArgs());
        QCOMPARE(run.exitCode, 0);
        const QJsonObject report = jsonOf(run.out);
        QCOMPARE(report.value(QStringLiteral("status")).toString(), QStringLiteral("done"));
        QCOMPARE(report.value(QStringLiteral("records")).toInt(), 60);
        QStringList names;
        for (int i = 0; i < 3; ++i) {
            const QJsonObject r = readerIn(report, i);
            QCOMPARE(r.value(QStringLiteral("port")).toString(), readers.port(i));
            const QString file = r.value(QStringLiteral("file")).toString();
            names << QFileInfo(file).fileName();
            QCOMPARE(bytesOf(file), windowLines(recordsOf(i + 1, 20)));
            QVERIFY(r.value(QStringLiteral("cleared")).toBool());
            QVERIFY(readers[i].state().records.empty());
            const int drift = r.value(QStringLiteral("driftSeconds")).toInt();
            QVERIFY2(qAbs(drift - 60 * (i + 1)) <= 1, qPrintable(QString::number(drift)));
            QVERIFY(r.value(QStringLiteral("clockSet")).toBool());
            QVERIFY(qAbs(r.value(QStringLiteral("driftAfterSetSeconds")).toInt()) <= 1);
            QCOMPARE(r.value(QStringLiteral("exit")).toInt(), 0);
            const QString frames = framesOf(readers[i])
                                       .replace(QRegularExpression(QStringLiteral("\\+\\d{12}1")),
                                                QStringLiteral("+<now>1"));
            QVERIFY(r.value(QStringLiteral("verified")).toBool());
            QCOMPARE(r.value(QStringLiteral("passes")).toInt(), 2);
            const QString pass = QStringLiteral(" lr\\r") + QStringLiteral(" l\\r").repeated(21);
            QCOMPARE(frames, QStringLiteral("V\\r p\\r t\\r") + pass + pass +
                                 QStringLiteral(" cl\\r lr\\r l\\r +<now>1\\r t\\r"));
            QVERIFY(portReleased(readers[i]));
            QVERIFY(noLockLeft(readers[i]));
        }
        names.removeDuplicates();
        QCOMPARE(names.size(), 3);
        // At once: each reader's exchange began before any other's ended.
        const auto first = [&](int i) { return readers[i].trace().front().at; };
        const auto last = [&](int i) { return readers[i].trace().back().at; };
        for (int i = 0; i < 3; ++i) {
            for (int j = 0; j < 3; ++j)
                QVERIFY(first(i) < last(j));
        }
    }

    // A file already there keeps its name and its bytes: the next free name
    // is taken, a new file with the run's own mode and owner, nothing of the
    // one it did not replace. Plain output: a line per reader and the total.
    void existingFileNeverReplaced() {
        Readers readers(1);
        Cli cli;
        const QString out = cli.path(QStringLiteral("out"));
        QVERIFY(QDir().mkpath(out));
        QFile earlier(out + QStringLiteral("/dock.txt"));
        QVERIFY(earlier.open(QIODevice::WriteOnly));
        earlier.write("yesterday");
        earlier.close();
        const QByteArray native = QFile::encodeName(earlier.fileName());
        QCOMPARE(::chmod(native.constData(), 0600), 0);
        if (::geteuid() == 0)
            QCOMPARE(::chown(native.constData(), 65534, 65534), 0);
        cli.setChildSetup([] { ::umask(022); });
        const CliRun run = cli.run(QStringList{"collect", "--out", out, "--name", "dock.txt"} +
                                   readers.portArgs());
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(bytesOf(out + QStringLiteral("/dock.txt")), QByteArray("yesterday"));
        QCOMPARE(bytesOf(out + QStringLiteral("/dock-2.txt")), windowLines(recordsOf(1, 3)));
        struct stat made {};
        QCOMPARE(::stat(QFile::encodeName(out + QStringLiteral("/dock-2.txt")).constData(), &made),
                 0);
        QCOMPARE(made.st_mode & 07777, mode_t(0644));
        QCOMPARE(made.st_uid, ::geteuid());
        QCOMPARE(made.st_gid, ::getegid());
        // A drift is whole seconds of two clocks read apart: right within
        // one second either way.
        const QRegularExpression line(
            QStringLiteral("^%1  %2  done  3 records  %3/dock-2.txt  drift \\+(\\d+) s\n"
                           "1 readers: 1 done, 0 failed; 3 records\n$")
                .arg(QRegularExpression::escape(QFileInfo(readers.port(0)).fileName()),
                     QRegularExpression::escape(readers.port(0)), QRegularExpression::escape(out)));
        const QRegularExpressionMatch got = line.match(QString::fromUtf8(run.out));
        QVERIFY2(got.hasMatch(), run.out.constData());
        QVERIFY2(qAbs(got.captured(1).toInt() - 60) <= 1, run.out.constData());
    }

    // A reader that hangs up mid-upload is not cleared; what came is kept in
    // a file the report names; the others are done; the exit is the worst.
    void failedReaderKeepsItsRecords() {
        Readers readers(2);
        sim::Fault hangUp;
        hangUp.hangUp = true;
        readers[1].setFault("l", hangUp, 2, 1);
        Cli cli;
        const QString out = cli.path(QStringLiteral("out"));
        QVERIFY(QDir().mkpath(out));
        const CliRun run = cli.run(
            QStringList{"collect", "--out", out, "--clear", "--json", "--name", "{reader}.txt"} +
            readers.portArgs());
        QCOMPARE(run.exitCode, 6);
        const QJsonObject report = jsonOf(run.out);
        QCOMPARE(report.value(QStringLiteral("status")).toString(),
                 QStringLiteral("communication-error"));
        const QJsonObject good = readerIn(report, 0);
        const QJsonObject bad = readerIn(report, 1);
        QVERIFY(good.value(QStringLiteral("cleared")).toBool());
        QCOMPARE(bad.value(QStringLiteral("status")).toString(),
                 QStringLiteral("communication-error"));
        QCOMPARE(bad.value(QStringLiteral("step")).toString(), QStringLiteral("upload"));
        QVERIFY(!bad.value(QStringLiteral("cleared")).toBool());
        const QString partial = bad.value(QStringLiteral("file")).toString();
        QVERIFY2(partial.endsWith(QLatin1String(".txt.partial")), qPrintable(partial));
        QCOMPARE(bytesOf(partial), windowLines({recordsOf(2, 3)[0], recordsOf(2, 3)[1]}));
        QVERIFY(bad.value(QStringLiteral("detail")).toString().contains(partial));
        QVERIFY(bad.value(QStringLiteral("detail")).toString().contains(readers.port(1)));
        QVERIFY(!QFile::exists(partial.chopped(int(strlen(".partial")))));
        QCOMPARE(readers[1].state().records.size(), size_t(3));
    }

    // The run's exit is the highest of its readers', whichever comes last;
    // a reader never opened has no clock, so no drift either.
    void exitIsTheWorstReaders_data() {
        QTest::addColumn<QStringList>("readers"); // "missing", "done" or "hang-up", in order
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("status");
        QTest::newRow("cannot open, then done")
            << QStringList{"missing", "done"} << 3 << QStringLiteral("cannot-open");
        QTest::newRow("communication error, then cannot open")
            << QStringList{"hang-up", "missing"} << 6 << QStringLiteral("communication-error");
    }

    void exitIsTheWorstReaders() {
        QFETCH(QStringList, readers);
        QFETCH(int, exitCode);
        QFETCH(QString, status);
        Readers sims(int(readers.size()));
        Cli cli;
        const QString out = cli.path(QStringLiteral("out"));
        QVERIFY(QDir().mkpath(out));
        QStringList args{"collect", "--out", out, "--json", "--name", "{reader}.txt"};
        for (int i = 0; i < readers.size(); ++i) {
            if (readers[i] == QLatin1String("hang-up")) {
                sim::Fault hangUp;
                hangUp.hangUp = true;
                sims[i].setFault("l", hangUp, 1, 1);
            }
            args << "--port"
                 << (readers[i] == QLatin1String("missing")
                         ? cli.path(QStringLiteral("ttyMISSING%1").arg(i))
                         : sims.port(i));
        }
        const CliRun run = cli.run(args);
        QCOMPARE(run.exitCode, exitCode);
        const QJsonObject report = jsonOf(run.out);
        QCOMPARE(report.value(QStringLiteral("exit")).toInt(), exitCode);
        QCOMPARE(report.value(QStringLiteral("status")).toString(), status);
        for (int i = 0; i < readers.size(); ++i) {
            const QJsonObject r = readerIn(report, i);
            if (readers[i] != QLatin1String("missing"))
                continue;
            QCOMPARE(r.value(QStringLiteral("status")).toString(), QStringLiteral("cannot-open"));
            QCOMPARE(r.value(QStringLiteral("exit")).toInt(), 3);
            for (const char* unread : {"readerClock", "readerClockIso", "driftSeconds",
                                       "driftAfterSetSeconds", "identification", "protected"})
                QVERIFY2(r.value(QLatin1String(unread)).isNull(), unread);
        }
    }

    // A protected reader is unlocked with its password and locked again,
    // also when a termination signal comes mid-upload: the relock is the one
    // exchange still made.
    void protectedReaderRelockedAfterSignal() {
        sim::ReaderState state;
        state.records = recordsOf(1, 200);
        state.passwordProtected = true;
        state.password = "12345";
        sim::SimReader reader(state); // paced: the upload takes a while
        Cli cli;
        const QStringList args = lockedCollect(cli, reader);
        QVERIFY(!args.isEmpty());
        cli.start(args);
        QVERIFY(reader.waitFor([](const std::string& got) {
            return got.find("l\rl\rl\rl\rl\r") != std::string::npos;
        }));
        QVERIFY(!reader.state().passwordProtected); // unlocked for the upload
        ::kill(cli.pid(), SIGTERM);
        const CliRun run = cli.finish();
        QCOMPARE(run.exitCode, 128 + SIGTERM);
        const QJsonObject r = readerIn(jsonOf(run.out), 0);
        QCOMPARE(r.value(QStringLiteral("status")).toString(), QStringLiteral("cancelled"));
        QVERIFY(r.value(QStringLiteral("relocked")).toBool());
        QVERIFY(reader.state().passwordProtected);
        QCOMPARE(reader.state().password, std::string("12345"));
        QVERIFY(framesOf(reader).endsWith(QLatin1String("\\0$     12345\\r p\\r")));
        QVERIFY(r.value(QStringLiteral("file")).toString().endsWith(QLatin1String(".partial")));
        QVERIFY(portReleased(reader));
        QVERIFY(noLockLeft(reader));
    }

    // A signal while the password goes back waits for its read-back: the
    // reader is locked, said so, and the run ends with the signal's code.
    void signalDuringRelock() {
        sim::ReaderState state;
        state.records = recordsOf(1, 3);
        state.passwordProtected = true;
        state.password = "12345";
        sim::SimReader reader(state);
        quick(reader);
        sim::Fault late; // the relock's read-back answers late, within its time-out
        late.gapBefore = 0;
        late.gap = std::chrono::milliseconds(60);
        reader.setFault("p", late, 2, 1);
        Cli cli;
        const QStringList args = lockedCollect(cli, reader);
        QVERIFY(!args.isEmpty());
        cli.start(args);
        // Held still while the signal is sent, so that it lands in the
        // relock however busy the machine is.
        QVERIFY(reader.waitFor([](const std::string& got) {
            return got.find(std::string("\0$     12345\r", 13)) != std::string::npos;
        }));
        ::kill(cli.pid(), SIGSTOP);
        ::kill(cli.pid(), SIGTERM);
        ::kill(cli.pid(), SIGCONT);
        const CliRun run = cli.finish();
        QCOMPARE(run.exitCode, 128 + SIGTERM);
        const QJsonObject r = readerIn(jsonOf(run.out), 0);
        QCOMPARE(r.value(QStringLiteral("status")).toString(), QStringLiteral("cancelled"));
        QVERIFY(r.value(QStringLiteral("relocked")).toBool());
        QVERIFY(
            !r.value(QStringLiteral("detail")).toString().contains(QLatin1String("locked again")));
        QVERIFY(reader.state().passwordProtected);
        QCOMPARE(bytesOf(r.value(QStringLiteral("file")).toString()), windowLines(recordsOf(1, 3)));
    }

    // A clock that cannot be read does not stop the night, but is said: in
    // the line of the report, and in JSON as the reply came.
    void unreadableClockSaid() {
        Readers readers(1);
        sim::Fault garbled;
        garbled.replace = "261332256199\r";
        readers[0].setFault("t", garbled);
        Cli cli;
        const QString out = cli.path(QStringLiteral("out"));
        QVERIFY(QDir().mkpath(out));
        const CliRun run = cli.run(QStringList{"collect", "--out", out} + readers.portArgs());
        QCOMPARE(run.exitCode, 0);
        QVERIFY2(run.out.contains("clock unreadable"), run.out.constData());
        const CliRun json =
            cli.run(QStringList{"collect", "--out", out, "--json"} + readers.portArgs());
        const QJsonObject r = readerIn(jsonOf(json.out), 0);
        QCOMPARE(r.value(QStringLiteral("readerClock")).toString(), QStringLiteral("261332256199"));
        QVERIFY(r.value(QStringLiteral("driftSeconds")).isNull());
        QVERIFY(r.value(QStringLiteral("readerClockIso")).isNull());
    }

    // What the check passes come to, as the report says it: the exit, the
    // JSON facts, and the words naming the record or the format.
    void checkedClear_data() {
        QTest::addColumn<QString>("reader");
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<bool>("verified");
        QTest::addColumn<int>("passes");
        QTest::addColumn<bool>("cleared");
        QTest::addColumn<QString>("said"); // in the message or the detail
        QTest::newRow("a record scanned after the end")
            << "late scan" << QStringList() << 0 << true << 3 << true << QString();
        QTest::newRow("--no-verify")
            << "late scan" << QStringList{"--no-verify"} << 0 << false << 1 << true << QString();
        QTest::newRow("a byte garbled in the upload")
            << "garbled" << QStringList() << 6 << false << 4 << false
            << "Record 2 read back otherwise than the file holds it, or not at all (the upload "
               "and 3 check passes).";
        QTest::newRow("a line feed in a record, --format lines")
            << "line feed" << QStringList{"--format", "lines"} << 7 << false << 1 << false
            << "Record 2 holds a line break";
    }

    void checkedClear() {
        QFETCH(QString, reader);
        QFETCH(QStringList, options);
        QFETCH(int, exitCode);
        QFETCH(bool, verified);
        QFETCH(int, passes);
        QFETCH(bool, cleared);
        QFETCH(QString, said);
        Readers readers(1);
        sim::Fault garbled;
        garbled.replace = "R1 10X2\r";
        if (reader == QLatin1String("late scan")) {
            readers[0].addAfterEnd("LATE");
        } else if (reader == QLatin1String("garbled")) {
            readers[0].setFault("l", garbled, 1, 1);
        } else {
            sim::ReaderState state = readers[0].state();
            state.records[1] = "R1\n1002";
            readers[0].setState(state);
        }
        Cli cli;
        const QString out = cli.path(QStringLiteral("out"));
        QVERIFY(QDir().mkpath(out));
        const CliRun run = cli.run(QStringList{"collect", "--out", out, "--clear", "--json"} +
                                   options + readers.portArgs());
        QCOMPARE(run.exitCode, exitCode);
        const QJsonObject r = readerIn(jsonOf(run.out), 0);
        QCOMPARE(r.value(QStringLiteral("verified")).toBool(), verified);
        QCOMPARE(r.value(QStringLiteral("passes")).toInt(), passes);
        QCOMPARE(r.value(QStringLiteral("cleared")).toBool(), cleared);
        QCOMPARE(readers[0].state().records.empty(), cleared);
        const QString file = r.value(QStringLiteral("file")).toString();
        QVERIFY(!file.isEmpty());
        // Where the records are: under a name an import takes only once the
        // reader is cleared.
        QVERIFY2(QFile::exists(file), qPrintable(file));
        QCOMPARE(file.endsWith(QLatin1String(".partial")), !cleared);
        if (reader == QLatin1String("late scan"))
            QCOMPARE(bytesOf(file).contains("LATE"), verified);
        if (said.isEmpty())
            return;
        const QString words = r.value(QStringLiteral("message")).toString() + QLatin1Char('\n') +
                              r.value(QStringLiteral("detail")).toString();
        QVERIFY2(words.contains(said), qPrintable(words));
        QVERIFY2(words.contains(file) && words.contains(readers.port(0)), qPrintable(words));
        if (reader == QLatin1String("line feed"))
            QVERIFY2(words.contains(QLatin1String("CSV")), qPrintable(words));
        // The text report says the same on standard error.
        if (reader == QLatin1String("garbled"))
            readers[0].setFault("l", garbled, 1, 1);
        const CliRun text =
            cli.run(QStringList{"collect", "--out", out, "--clear"} + options + readers.portArgs());
        QCOMPARE(text.exitCode, exitCode);
        QVERIFY2(QString::fromUtf8(text.err).contains(said), text.err.constData());
    }

    // A failure once every record is in the file is still a failure: a set
    // clock whose read-back is no clock, a reader that cannot be locked
    // again. The file stays; the run says where it stopped.
    void failsAfterTheRecords_data() {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("step");
        QTest::newRow("clock read back garbled") << "t" << QStringLiteral("set-clock");
        QTest::newRow("relock not taken") << "p" << QStringLiteral("relock");
    }

    void failsAfterTheRecords() {
        QFETCH(QString, fault);
        QFETCH(QString, step);
        sim::ReaderState state;
        state.records = recordsOf(1, 3);
        state.clockOffset = 60s;
        const bool relock = fault == QLatin1String("p");
        if (relock) {
            state.passwordProtected = true;
            state.password = "12345";
        }
        sim::SimReader reader(state);
        quick(reader);
        Cli cli;
        QStringList args = lockedCollect(cli, reader);
        QVERIFY(!args.isEmpty());
        if (!relock)
            args << "--set-clock";
        // The clock's second reading, or the relock's read-back of the
        // protection (the first two are the opening's and the unlock's).
        sim::Fault f;
        f.replace = relock ? "0\r" : "261332256199\r";
        for (const bool json : {true, false}) {
            reader.setFault(fault.toStdString(), f, relock ? 2 : 1, 1);
            QStringList plain = args;
            plain.removeOne(QStringLiteral("--json"));
            const CliRun run = cli.run(json ? args : plain);
            QCOMPARE(run.exitCode, 6);
            if (!json) {
                const QString line = QString::fromUtf8(run.out.split('\n').value(0));
                QVERIFY2(line.contains(QStringLiteral("communication-error at ") + step),
                         qPrintable(line));
                QVERIFY2(!line.contains(QLatin1String("clock set")), qPrintable(line));
                continue;
            }
            const QJsonObject r = readerIn(jsonOf(run.out), 0);
            QCOMPARE(r.value(QStringLiteral("status")).toString(),
                     QStringLiteral("communication-error"));
            QCOMPARE(r.value(QStringLiteral("step")).toString(), step);
            QCOMPARE(r.value(QStringLiteral("exit")).toInt(), 6);
            QVERIFY(!r.value(QStringLiteral("clockSet")).toBool());
            QVERIFY(r.value(QStringLiteral("driftAfterSetSeconds")).isNull());
            QCOMPARE(r.value(QStringLiteral("relocked")).toBool(), false);
            QCOMPARE(bytesOf(r.value(QStringLiteral("file")).toString()),
                     windowLines(recordsOf(1, 3)));
        }
    }

    // Refused before any port is opened.
    void refused_data() {
        // OUT: the scratch output folder; PORT: the reader's device; LINK: a
        // link to it.
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("said"); // in the message, where it matters
        QTest::newRow("no readers") << QStringList{"collect", "--out", "OUT"} << 2 << "";
        QTest::newRow("no --out") << QStringList{"collect", "--port", "PORT"} << 2 << "";
        QTest::newRow("missing folder")
            << QStringList{"collect", "--out", "OUT/missing", "--port", "PORT"} << 7
            << "/missing does not exist; --out names an existing folder, which is never created";
        QTest::newRow("unknown reader")
            << QStringList{"collect", "--out", "OUT", "--reader", "nobody"} << 2 << "";
        QTest::newRow("one device twice")
            << QStringList{"collect", "--out", "OUT", "--port", "PORT", "--port", "PORT"} << 2
            << "PORT is given twice";
        QTest::newRow("one device by two names")
            << QStringList{"collect", "--out", "OUT", "--port", "PORT", "--port", "LINK"} << 2
            << "LINK is given twice";
        QTest::newRow("no adapters")
            << QStringList{"collect", "--out", "OUT", "--all", "--by-id", "OUT"} << 3 << "";
        QTest::newRow("a name with a folder")
            << QStringList{"collect", "--out", "OUT", "--port", "PORT", "--name", "x/{reader}.txt"}
            << 2 << "";
        QTest::newRow("--no-verify without --clear")
            << QStringList{"collect", "--out", "OUT", "--port", "PORT", "--no-verify"} << 2 << "";
        QTest::newRow("bad format")
            << QStringList{"collect", "--out", "OUT", "--port", "PORT", "--format", "xml"} << 2
            << "";
        // The file's name is checked before any reader is contacted.
        QTest::newRow("name ..") << QStringList{"collect", "--out",  "OUT", "--port",
                                                "PORT",    "--name", ".."}
                                 << 2 << "--name makes the file name .., which names a folder";
        QTest::newRow("name .") << QStringList{"collect", "--out",  "OUT", "--port",
                                               "PORT",    "--name", "."}
                                << 2 << "--name makes the file name ., which names a folder";
        QTest::newRow("an unknown placeholder")
            << QStringList{"collect", "--out", "OUT", "--port", "PORT", "--name", "{serial}.txt"}
            << 2
            << "--name: unknown placeholder {serial}; there are {reader}, {id}, {port}, {date} and "
               "{time}";
        QTest::newRow("a name too long")
            << QStringList{"collect",
                           "--out",
                           "OUT",
                           "--port",
                           "PORT",
                           "--name",
                           QString(300, QLatin1Char('n')) + QStringLiteral("{reader}.txt")}
            << 2 << "longer than the file system of OUT takes";
        // The reader's identification is not known yet: its longest is.
        QTest::newRow("a name too long with {id} at its longest")
            << QStringList{"collect",
                           "--out",
                           "OUT",
                           "--port",
                           "PORT",
                           "--name",
                           QString(190, QLatin1Char('n')) + QStringLiteral("{id}.csv")}
            << 2
            << "(with {id} at its longest, 64 characters), longer than the file system of OUT "
               "takes";
        // With --clear the file is first NAME.partial.
        QTest::newRow("a rescue name too long")
            << QStringList{"collect", "--out",
                           "OUT",     "--port",
                           "PORT",    "--clear",
                           "--name",  QString(245, QLatin1Char('n')) + QStringLiteral(".txt")}
            << 2 << ".txt.partial, longer than the file system of OUT takes";
        QTest::newRow("--report -")
            << QStringList{"collect", "--out", "OUT", "--port", "PORT", "--report", "-"} << 2
            << "--report takes a file, not -";
        QTest::newRow("--report with --json") // which the test adds
            << QStringList{"collect", "--out", "OUT", "--port", "PORT", "--report", "OUT/r.json"}
            << 2 << "give --report FILE or --json, not both";
    }

    void refused() {
        QFETCH(QStringList, args);
        QFETCH(int, exitCode);
        QFETCH(QString, said);
        sim::SimReader reader;
        quick(reader);
        Cli cli;
        const QString out = cli.path(QStringLiteral("out"));
        const QString link = cli.path(QStringLiteral("reader-link"));
        QVERIFY(QDir().mkpath(out));
        QVERIFY(QFile::link(QString::fromStdString(reader.portName()), link));
        const auto expand = [&](QString& text) {
            text.replace(QLatin1String("OUT"), out);
            text.replace(QLatin1String("PORT"), QString::fromStdString(reader.portName()));
            text.replace(QLatin1String("LINK"), link);
        };
        expand(said);
        for (QString& a : args)
            expand(a);
        const CliRun run = cli.run(args << QStringLiteral("--json"));
        QCOMPARE(run.exitCode, exitCode);
        const QJsonObject report = jsonOf(run.out);
        QCOMPARE(report.value(QStringLiteral("exit")).toInt(), exitCode);
        const QString message = report.value(QStringLiteral("message")).toString();
        QVERIFY(!message.isEmpty());
        QVERIFY2(message.contains(said), qPrintable(message));
        // Said on standard error too, for cron's mail and the journal.
        QCOMPARE(QString::fromUtf8(run.err), QStringLiteral("quar-zt-cli: %1\n").arg(message));
        QVERIFY(reader.received().empty());
        QCOMPARE(QDir(out).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                 QStringList());
    }

    // The password collect sends itself goes through no operation's check:
    // one the reader could not take, or none, is refused before any port is
    // opened.
    void passwordFileRefused_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("message"); // FILE: the password file
        const QString notPrintable =
            QStringLiteral("the password in FILE holds a character that is not printable ASCII");
        QTest::newRow("empty") << QByteArray("\n12345\n")
                               << QStringLiteral("FILE holds an empty password");
        QTest::newRow("DEL") << QByteArray("12\x7f"
                                           "45\n")
                             << notPrintable;
        QTest::newRow("tab") << QByteArray("12\t45\n") << notPrintable;
        QTest::newRow("not ASCII") << QByteArray("12\xc3\xa9\n") << notPrintable;
        QTest::newRow("six characters")
            << QByteArray("123456\n") << QStringLiteral("a password has at most five characters");
    }

    // A protected reader says which of the two it is: no --password-file
    // at all, or a password from it the reader refused, naming the file.
    void protectedReaderSaid_data() {
        QTest::addColumn<bool>("fileGiven");
        QTest::addColumn<QString>("message"); // FILE: the password file
        QTest::newRow("no --password-file")
            << false << QString::fromLatin1(words::messages::noPasswordFile).replace('\r', '\n');
        QTest::newRow("refused")
            << true << QString::fromLatin1(words::messages::passwordRefused).replace('\r', '\n');
    }

    void protectedReaderSaid() {
        QFETCH(bool, fileGiven);
        QFETCH(QString, message);
        sim::ReaderState state;
        state.passwordProtected = true;
        state.password = "54321";
        sim::SimReader reader(state);
        quick(reader);
        Cli cli;
        QStringList args = lockedCollect(cli, reader);
        QVERIFY(!args.isEmpty());
        const QString file = cli.path(QStringLiteral("pw.txt"));
        if (!fileGiven)
            args.remove(args.indexOf(QStringLiteral("--password-file")), 2);
        message.replace(QLatin1String("%1"), file);
        for (const bool json : {true, false}) {
            QStringList plain = args;
            plain.removeOne(QStringLiteral("--json"));
            const CliRun run = cli.run(json ? args : plain);
            QCOMPARE(run.exitCode, 5);
            if (json) {
                QCOMPARE(readerIn(jsonOf(run.out), 0).value(QStringLiteral("message")).toString(),
                         message);
            } else {
                const QString said = QString(message).replace('\n', QStringLiteral("; "));
                QVERIFY2(QString::fromUtf8(run.err).contains(said), run.err.constData());
            }
        }
        QCOMPARE(reader.state().password, std::string("54321"));
    }

    void passwordFileRefused() {
        QFETCH(QByteArray, content);
        QFETCH(QString, message);
        sim::ReaderState state;
        state.passwordProtected = true;
        state.password = "12345";
        sim::SimReader reader(state);
        quick(reader);
        Cli cli;
        QStringList args = lockedCollect(cli, reader);
        QVERIFY(!args.isEmpty());
        const QString file = cli.path(QStringLiteral("pw.txt"));
        QFile pw(file);
        QVERIFY(pw.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QCOMPARE(pw.write(content), content.size());
        pw.close();
        const CliRun run = cli.run(args);
        QCOMPARE(run.exitCode, 2);
        const QJsonObject report = jsonOf(run.out);
        QCOMPARE(report.value(QStringLiteral("message")).toString(),
                 message.replace(QLatin1String("FILE"), file));
        QVERIFY(reader.received().empty());
    }
};

QTEST_GUILESS_MAIN(CliCollectTest)
#include "cli_collect_test.moc"
