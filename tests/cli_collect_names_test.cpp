// quar-zt-cli collect's readers by name and under --all, and its files:
// their names, what is already at a name, --skip-empty, a file that cannot
// be written, the files' modes, and each format byte for byte.

#include "cli_process.h"
#include "collect_readers.h"
#include "collected_files.h"
#include "fake_device_tree.h"
#include "line_text.h"
#include "messages.h"
#include "record_format.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QRegularExpression>
#include <QTest>

#include <algorithm>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

using testfiles::bytesOf;
using testfiles::recordsOf;
using testfiles::windowLines;

} // namespace

// Qt Test calls each slot that has a partner ending in _data once per row of that partner. The
// class has no fields: a test slot makes its own Readers and Cli on the stack, runs the program
// through Cli::run, then compares the exit code, the report, the files on disk and at times what
// the simulated readers themselves received.
class CliCollectNamesTest : public QObject {
    Q_OBJECT
private slots:
    // Readers by name from the settings file, and every adapter with a
    // stable name in a folder of links.
    void readersByNameAndAll_data() {
        QTest::addColumn<QString>("how");
        QTest::newRow("--reader") << "reader";
        QTest::newRow("--all") << "all";
    }

    // Both rows must end in the same report and file contents. What differs is how a reader gets
    // the name that {reader} stands for: the key in the settings file for --reader, the link's
    // file name for --all.
    void readersByNameAndAll() {
        QFETCH(QString, how);
        Readers readers(2);
        Cli cli;
        const QString out = cli.path(QStringLiteral("out"));
        const QString links = cli.path(QStringLiteral("by-id"));
        QVERIFY(QDir().mkpath(out));
        QVERIFY(QDir().mkpath(links));
        QStringList args{"collect", "--out", out, "--json", "--name", "{reader}.txt"};
        if (how == QLatin1String("reader")) {
            // QFile::open makes a missing file but not a missing folder, so the settings file's
            // folder has to be there first.
            QVERIFY(QDir().mkpath(QFileInfo(cli.settingsFile()).path()));
            QFile settings(cli.settingsFile());
            QVERIFY(settings.open(QIODevice::WriteOnly));
            settings.write(QStringLiteral("[readers]\ndock1=%1\ndock2=%2\n")
                               .arg(readers.port(0), readers.port(1))
                               .toUtf8());
            // The write may still sit in QFile's buffer. Closing flushes it, so the program, a
            // separate process, finds the whole file when it starts.
            settings.close();
            args << "--reader"
                 << "dock1"
                 << "--reader"
                 << "dock2";
        } else {
            QVERIFY(QFile::link(readers.port(0), links + QStringLiteral("/usb-SIM_A-if00-port0")));
            QVERIFY(QFile::link(readers.port(1), links + QStringLiteral("/usb-SIM_B-if00-port0")));
            // A link whose device is gone. The run must still exit with 0 and report two readers,
            // so such a link is passed over and is not counted as a failure.
            QVERIFY(QFile::link(QStringLiteral("/nonexistent/ttyUSB9"),
                                links + QStringLiteral("/usb-SIM_GONE-if00-port0")));
            args << "--all"
                 << "--by-id" << links;
        }
        const CliRun run = cli.run(args);
        QCOMPARE(run.exitCode, 0);
        const QJsonObject report = jsonOf(run.out);
        QCOMPARE(report.value(QStringLiteral("readers")).toArray().size(), 2);
        // The names are in the order of the readers. Index i then ties together the report's
        // entry, the file name and the record set i + 1, so two readers whose files were mixed up
        // would fail here.
        const QStringList expected =
            how == QLatin1String("reader")
                ? QStringList{"dock1.txt", "dock2.txt"}
                : QStringList{"usb-SIM_A-if00-port0.txt", "usb-SIM_B-if00-port0.txt"};
        for (int i = 0; i < 2; ++i) {
            const QString file = readerIn(report, i).value(QStringLiteral("file")).toString();
            QCOMPARE(QFileInfo(file).fileName(), expected[i]);
            QCOMPARE(bytesOf(file), windowLines(recordsOf(i + 1, 3)));
        }
    }

    // Under --all a second link to one adapter is the same reader: it is
    // collected once and the other name noted. A link's name reaches the
    // terminal escaped, whatever bytes it holds.
    void aliasesAndOddNamesUnderAll() {
        Readers readers(2);
        Cli cli;
        const QString out = cli.path(QStringLiteral("out"));
        const QString links = cli.path(QStringLiteral("by-id"));
        QVERIFY(QDir().mkpath(out));
        QVERIFY(QDir().mkpath(links));
        const QString first = links + QStringLiteral("/usb-SIM_A-if00-port0");
        const QString alias = links + QStringLiteral("/usb-SIM_A-if01-port0");
        // A Linux file name may hold any byte except a slash and NUL. This one holds ESC [2J,
        // which clears a terminal's screen, and a newline, which would break a line of the report
        // in two.
        const QString odd = links + QStringLiteral("/usb-SIM_B\x1b[2J\nX-if00-port0");
        QVERIFY(QFile::link(readers.port(0), first));
        QVERIFY(QFile::link(readers.port(0), alias));
        QVERIFY(QFile::link(readers.port(1), odd));
        // --json is left out here so that the same arguments serve both runs: first for the JSON
        // report, then for the text one.
        const QStringList args{"collect",      "--out", out,       "--name",
                               "{reader}.txt", "--all", "--by-id", links};
        const CliRun json = cli.run(args + QStringList{"--json"});
        QCOMPARE(json.exitCode, 0);
        const QJsonArray list = jsonOf(json.out).value(QStringLiteral("readers")).toArray();
        QCOMPARE(list.size(), 2);
        QJsonObject a;
        QJsonObject b;
        // Entries are told apart by their port, so the test does not depend on their order. If no
        // entry has the first link as its port, a stays empty and the check of its aliases fails.
        for (const QJsonValue& r : list)
            (r.toObject().value(QStringLiteral("port")).toString() == first ? a : b) = r.toObject();
        QCOMPARE(a.value(QStringLiteral("aliases")).toArray(), QJsonArray{alias});
        // Escaping is for the text report. Once the JSON is parsed, the port is the link's path
        // with its raw ESC and newline.
        QCOMPARE(b.value(QStringLiteral("port")).toString(), odd);
        QCOMPARE(b.value(QStringLiteral("aliases")).toArray(), QJsonArray());
        QCOMPARE(bytesOf(a.value(QStringLiteral("file")).toString()), windowLines(recordsOf(1, 3)));
        // Two links lead to reader 0, yet it got this frame once, so the alias did not cause a
        // second read. The check has to come before the plain run below, which talks to the reader
        // again.
        QCOMPARE(framesOf(readers[0]).count(QStringLiteral("lr\\r")), 1);

        const CliRun plain = cli.run(args);
        QCOMPARE(plain.exitCode, 0);
        const QString text = QString::fromUtf8(plain.out);
        QVERIFY2(!text.contains(QChar(0x1b)), qPrintable(text));
        // Three line breaks in the whole text. A raw newline from the odd link's name would make
        // it more, so the count also catches a name that was let through unescaped.
        QCOMPARE(text.count(QLatin1Char('\n')), 3);
        QVERIFY2(text.contains(QStringLiteral("%1  also %2  done").arg(first, alias)),
                 qPrintable(text));
        // The name appears twice in the reader's line, as the label and at the end of the path,
        // and must be escaped in both places: ESC becomes \x1b and the newline \x0a, written out
        // as text.
        QVERIFY2(text.contains(QStringLiteral("usb-SIM_B\\x1b[2J\\x0aX-if00-port0  %1/usb-SIM_B"
                                              "\\x1b[2J\\x0aX-if00-port0  done")
                                   .arg(links)),
                 qPrintable(text));
    }

    // Whatever is at the file's name (a link, dangling or not, a folder, a
    // named pipe), the records go to the next free name in --out, never
    // through the link, and what is there stays as it was.
    void nameTakenByOther_data() {
        QTest::addColumn<QString>("what");
        QTest::newRow("a dangling link") << "dangling";
        QTest::newRow("a link to a file elsewhere") << "link";
        QTest::newRow("a folder") << "folder";
        QTest::newRow("a named pipe") << "fifo";
    }

    void nameTakenByOther() {
        QFETCH(QString, what);
        Readers readers(1);
        Cli cli;
        const QString out = cli.path(QStringLiteral("out"));
        const QString elsewhere = cli.path(QStringLiteral("elsewhere.txt"));
        const QString name = out + QStringLiteral("/r.txt");
        QVERIFY(QDir().mkpath(out));
        // The target is made for the "link" row alone. In the "dangling" row the same path stays
        // absent, which is what makes that link dangle.
        if (what == QLatin1String("link")) {
            QFile f(elsewhere);
            // "theirs" is six bytes, so a short write fails the test here. The file is closed, and
            // so flushed, when f goes out of scope, before the program runs.
            QVERIFY(f.open(QIODevice::WriteOnly) && f.write("theirs") == 6);
        }
        // The last branch is the named pipe. Opening a pipe for writing normally blocks until
        // something reads from it, so a program that opened this name to write its records could
        // hang instead of moving on to another name.
        if (what == QLatin1String("dangling") || what == QLatin1String("link"))
            QVERIFY(QFile::link(elsewhere, name));
        else if (what == QLatin1String("folder"))
            QVERIFY(QDir().mkpath(name));
        else
            QCOMPARE(::mkfifo(QFile::encodeName(name).constData(), 0600), 0);
        const CliRun run = cli.run(
            QStringList{"collect", "--out", out, "--name", "r.txt", "--json"} + readers.portArgs());
        QVERIFY2(run.exitCode == 0, run.out.constData());
        const QString file = readerIn(jsonOf(run.out), 0).value(QStringLiteral("file")).toString();
        // The number goes before the extension and starts at 2: with r.txt taken, the next name is
        // r-2.txt.
        QCOMPARE(file, out + QStringLiteral("/r-2.txt"));
        QCOMPARE(bytesOf(file), windowLines(recordsOf(1, 3)));
        // bytesOf gives "<missing>" for a file that is not there. For the dangling link this shows
        // that nothing was created through it, and for the link to a file that its target kept its
        // content.
        QCOMPARE(bytesOf(elsewhere),
                 what == QLatin1String("link") ? QByteArray("theirs") : QByteArray("<missing>"));
        const QFileInfo there(name);
        // isSymLink looks at the name itself, while isDir follows a link. The link here leads to a
        // file or to nothing, so isDir is true for the folder row alone.
        QCOMPARE(there.isSymLink(),
                 what == QLatin1String("dangling") || what == QLatin1String("link"));
        QCOMPARE(there.isDir(), what == QLatin1String("folder"));
    }

    // A link that leads to a built-in port, whatever it is called, is never
    // taken by --all, and by the probe only when asked to.
    void builtInPortNeverTaken_data() {
        QTest::addColumn<QStringList>("args"); // OUT, LINKS: the folders
        QTest::addColumn<bool>("taken");
        QTest::newRow("collect --all")
            << QStringList{"collect", "--out", "OUT", "--all", "--by-id", "LINKS"} << false;
        QTest::newRow("ports --probe")
            << QStringList{"ports", "--probe", "--by-id", "LINKS"} << false;
        QTest::newRow("ports --probe --include-built-in")
            << QStringList{"ports", "--probe", "--include-built-in", "--by-id", "LINKS"} << true;
    }

    void builtInPortNeverTaken() {
        QFETCH(QStringList, args);
        QFETCH(bool, taken);
        Readers readers(2);
        Cli cli;
        const QString out = cli.path(QStringLiteral("out"));
        const QString links = cli.path(QStringLiteral("by-id"));
        QVERIFY(QDir().mkpath(out));
        QVERIFY(QDir().mkpath(links));
        const QString adapter = links + QStringLiteral("/usb-SIM_A-if00-port0");
        const QString builtIn = links + QStringLiteral("/usb-SIM_S0-if00-port0");
        QVERIFY(QFile::link(readers.port(0), adapter));
        // Reader 1 is behind a built-in port, as far as the utility can tell.
        FakeDeviceTree tree;
        QVERIFY(tree.addBuiltIn(readers.port(1)));
        QVERIFY(QFile::link(readers.port(1), builtIn));
        // The rows are built before the temporary folders exist, so they carry the words OUT and
        // LINKS, which are replaced by the real paths here. An argument added to a row must not
        // contain those words by chance.
        for (QString& a : args)
            a.replace(QLatin1String("OUT"), out).replace(QLatin1String("LINKS"), links);
        // The fake tree is put in place in the child process, before the program starts there. An
        // exit code of 77 means that this could not be done on this machine, and the test is then
        // skipped, not failed.
        cli.setChildSetup(tree.asSystemTtyClass());
        const CliRun run = cli.run(args << QStringLiteral("--json"));
        if (run.exitCode == 77)
            QSKIP("no mount namespace of its own for the program here");
        QVERIFY2(run.exitCode == 0, run.out.constData());
        // The two commands name things differently: ports lists its entries under "ports" with a
        // "device", collect under "readers" with a "port".
        const bool probe = args.first() == QLatin1String("ports");
        QStringList opened;
        for (const QJsonValue& v :
             jsonOf(run.out)
                 .value(probe ? QStringLiteral("ports") : QStringLiteral("readers"))
                 .toArray())
            opened << v.toObject()
                          .value(probe ? QStringLiteral("device") : QStringLiteral("port"))
                          .toString();
        // The lists are compared in order. The adapter comes first, as usb-SIM_A sorts before
        // usb-SIM_S0.
        const QStringList expected = taken ? QStringList{adapter, builtIn} : QStringList{adapter};
        QCOMPARE(opened, expected);
        QVERIFY(!readers[0].received().empty());
        // A port could be missing from the report and still have been written to, so the simulated
        // reader is asked as well: it must have received nothing unless the row expects it to be
        // taken.
        QCOMPARE(readers[1].received().empty(), !taken);
    }

    // The files' names: the format's extension by default, a template as
    // given, {id} from each reader's answer made safe, {port} the device's
    // name; readers that answer alike each get a name of their own.
    void fileNames_data() {
        // PORTn: reader n's device; its records are R<n+1> ...
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QStringList>("identifications"); // one per reader; empty: as made
        // One per reader, in order unless two match alike: LABELn is reader
        // n's label, STAMP the date and time; the rest is as it stands.
        QTest::addColumn<QStringList>("names");
        const QStringList one{"--port", "PORT0"};
        QTest::newRow("csv: .csv by default")
            << (QStringList{"--format", "csv"} + one) << QStringList{QString()}
            << QStringList{"LABEL0-STAMP.csv"};
        QTest::newRow("window: .txt by default")
            << one << QStringList{QString()} << QStringList{"LABEL0-STAMP.txt"};
        QTest::newRow("lines: .txt by default")
            << (QStringList{"--format", "lines"} + one) << QStringList{QString()}
            << QStringList{"LABEL0-STAMP.txt"};
        QTest::newRow("a template is used as given")
            << (QStringList{"--format", "csv", "--name", "{reader}.txt"} + one)
            << QStringList{QString()} << QStringList{"LABEL0.txt"};
        // Traced through: the outer spaces go, and the slash, the backslash, the control byte and
        // the colon each become an underscore, so " ZT/1\2", byte 1, ":3 " gives ZT_1_2__3. The
        // two underscores in a row come from the control byte and the colon.
        QTest::newRow("{id} with controls and slashes")
            << (QStringList{"--name", "{id}.txt"} + one)
            << QStringList{QStringLiteral(" ZT/1\\2\x01:3 ")} << QStringList{"ZT_1_2__3.txt"};
        // 99 characters are cut to 64. The limit is on what {id} puts in, as the extension follows
        // in full.
        QTest::newRow("{id} very long")
            << (QStringList{"--name", "{id}.txt"} + one)
            << QStringList{QString(99, QLatin1Char('z'))}
            << QStringList{QString(64, QLatin1Char('z')) + QStringLiteral(".txt")};
        // The name dock comes from the settings file that fileNames writes, where it stands for
        // reader 0. So {reader} gives dock while {port} still gives the device's own name.
        QTest::newRow("{port} and {reader} of a named reader")
            << QStringList{"--name", "{reader}-{port}.txt", "--reader", "dock"}
            << QStringList{QString()} << QStringList{"dock-LABEL0.txt"};
        // Windows takes these for devices in every folder, whatever follows
        // a dot, and drops a dot at the end: the name stays the same file on
        // a share.
        QTest::newRow("{id} a Windows device's name")
            << QStringList{"--name", "{id}.txt", "--port", "PORT0", "--port", "PORT1",
                           "--port", "PORT2",    "--port", "PORT3", "--port", "PORT4",
                           "--port", "PORT5",    "--port", "PORT6"}
            << QStringList{"con", "Nul.txt", "COM1", "lpt9 .x", "ZT 1.", "COM10", "CONSOLE"}
            << QStringList{"_con.txt",  "_Nul.txt.txt", "_COM1.txt",  "_lpt9 .x.txt",
                           "ZT 1_.txt", "COM10.txt",    "CONSOLE.txt"};
        // The links give the devices these names: aux gets an underscore in front, and the dot
        // that ends "tty." is replaced by one.
        QTest::newRow("{port} a Windows device's name")
            << QStringList{"--name", "{port}.txt", "--port", "LINK0=aux", "--port", "LINK1=tty."}
            << QStringList{QString(), QString()} << QStringList{"_aux.txt", "tty_.txt"};
        // A leading dot would make the file hidden, so it becomes an underscore. Given by --port,
        // the reader has no name from the settings, and {reader} comes out the same as {port}.
        QTest::newRow("a name led by a dot")
            << QStringList{"--name", "{reader}-{port}.txt", "--port", "LINK0=.dock"}
            << QStringList{QString()} << QStringList{"_dock-_dock.txt"};
        // Both readers keep the identification the simulator gives them, so the template yields
        // one name twice and the second file gets -2 before its extension.
        QTest::newRow("two readers with the same id")
            << QStringList{"--name", "{id}.csv", "--format", "csv",
                           "--port", "PORT0",    "--port",   "PORT1"}
            << QStringList{QString(), QString()}
            << QStringList{"QUAR ZT SERIES  1 V2.10.csv", "QUAR ZT SERIES  1 V2.10-2.csv"};
    }

    void fileNames() {
        QFETCH(QStringList, args);
        QFETCH(QStringList, identifications);
        QFETCH(QStringList, names);
        Readers readers(int(identifications.size()));
        for (int i = 0; i < identifications.size(); ++i) {
            if (identifications[i].isEmpty())
                continue;
            // The state is read, changed and set back as a whole, so the reader keeps its records,
            // which are looked for in its file further down.
            sim::ReaderState state = readers[i].state();
            state.identification = identifications[i].toStdString();
            readers[i].setState(state);
        }
        Cli cli;
        const QString out = cli.path(QStringLiteral("out"));
        QVERIFY(QDir().mkpath(out));
        QVERIFY(QDir().mkpath(QFileInfo(cli.settingsFile()).path()));
        QFile settings(cli.settingsFile());
        QVERIFY(settings.open(QIODevice::WriteOnly));
        // Written for each row, though just the row with --reader uses it. At least one reader is
        // therefore needed in every row.
        settings.write(QStringLiteral("[readers]\ndock=%1\n").arg(readers.port(0)).toUtf8());
        settings.close();
        // One digit for the reader's index. PORTn below is replaced as plain text too, so with
        // more than ten readers PORT10 would be taken for PORT1 followed by a 0.
        const QRegularExpression linkTo(QStringLiteral("^LINK(\\d)=(.+)$"));
        for (QString& a : args) {
            for (int i = 0; i < identifications.size(); ++i)
                a.replace(QStringLiteral("PORT%1").arg(i), readers.port(i));
            // LINKn=NAME: a link of that name to reader n's device.
            if (const QRegularExpressionMatch m = linkTo.match(a); m.hasMatch()) {
                QVERIFY(QDir().mkpath(cli.path(QStringLiteral("links"))));
                const QString link = cli.path(QStringLiteral("links/") + m.captured(2));
                QVERIFY(QFile::link(readers.port(m.captured(1).toInt()), link));
                a = link;
            }
        }
        const CliRun run = cli.run(QStringList{"collect", "--out", out, "--json"} + args);
        QVERIFY2(run.exitCode == 0, run.out.constData());
        QStringList patterns;
        // The name is escaped first, because its dots and spaces are meant literally. LABELn and
        // STAMP are letters and digits, which escaping leaves alone, and are filled in afterwards,
        // so that the \d of the stamp stays a pattern. LABEL0-STAMP.csv thus matches the device's
        // name, a dash, 8 digits, a dash, 6 digits and .csv.
        for (const QString& name : names) {
            QString pattern = QRegularExpression::escape(name);
            for (int i = 0; i < identifications.size(); ++i)
                pattern.replace(QStringLiteral("LABEL%1").arg(i),
                                QRegularExpression::escape(QFileInfo(readers.port(i)).fileName()));
            patterns << QStringLiteral("^%1$").arg(
                pattern.replace(QLatin1String("STAMP"), QLatin1String("\\d{8}-\\d{6}")));
        }
        QStringList files;
        for (int i = 0; i < identifications.size(); ++i) {
            const QString file =
                readerIn(jsonOf(run.out), i).value(QStringLiteral("file")).toString();
            // The file lies directly in the output folder, so a slash in an identification has not
            // led to a subfolder.
            QCOMPARE(QFileInfo(file).path(), out);
            files << QFileInfo(file).fileName();
            // The first record of set i + 1 ties the file to reader i, so a right name on another
            // reader's records is caught.
            QVERIFY2(bytesOf(file).contains(QByteArray::fromStdString(recordsOf(i + 1, 3)[0])),
                     qPrintable(file));
        }
        // Readers at once: which of two alike takes the first name is open.
        const auto matches = [&](const QStringList& order) {
            for (int i = 0; i < order.size(); ++i) {
                if (!QRegularExpression(patterns[i]).match(order[i]).hasMatch())
                    return false;
            }
            return true;
        };
        QStringList swapped = files;
        std::reverse(swapped.begin(), swapped.end());
        // The reversed order is accepted for two files only. A row with more readers must match in
        // order, so its identifications have to lead to different names.
        QVERIFY2(matches(files) || (files.size() == 2 && matches(swapped)),
                 qPrintable(files.join(QLatin1Char('|')) + QStringLiteral(" against ") +
                            patterns.join(QLatin1Char('|'))));
        // Sorted to match the folder's listing by name. Hidden entries are listed too, so a
        // leftover temporary file of any name fails the comparison.
        files.sort();
        QCOMPARE(
            QDir(out).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name),
            files);
    }

    // --skip-empty: a reader that holds nothing gets no file, is reported
    // with its 0 records, and is still cleared as asked; without it, an
    // empty file as before.
    void skipEmpty() {
        Readers readers(2);
        sim::ReaderState empty = readers[0].state();
        empty.records.clear();
        readers[0].setState(empty);
        Cli cli;
        const QString out = cli.path(QStringLiteral("out"));
        QVERIFY(QDir().mkpath(out));
        const QStringList args = QStringList{"collect",      "--out",  out,           "--clear",
                                             "--skip-empty", "--name", "{reader}.txt"} +
                                 readers.portArgs();
        const CliRun json = cli.run(args + QStringList{"--json"});
        QCOMPARE(json.exitCode, 0);
        const QJsonObject report = jsonOf(json.out);
        // The total over both readers: 0 from the emptied one and 3 from the other.
        QCOMPARE(report.value(QStringLiteral("records")).toInt(), 3);
        const QJsonObject none = readerIn(report, 0);
        QCOMPARE(none.value(QStringLiteral("status")).toString(), QStringLiteral("done"));
        QCOMPARE(none.value(QStringLiteral("records")).toInt(), 0);
        // isNull is true for a JSON null but not for a missing key, so the report has to keep
        // "file" and set it to null.
        QVERIFY(none.value(QStringLiteral("file")).isNull());
        QVERIFY(none.value(QStringLiteral("cleared")).toBool());
        // The report's "cleared" is checked against what the reader received: the command must
        // have reached it although it held no records.
        QVERIFY(framesOf(readers[0]).contains(QLatin1String("cl\\r")));
        const QString file = readerIn(report, 1).value(QStringLiteral("file")).toString();
        QCOMPARE(bytesOf(file), windowLines(recordsOf(2, 3)));
        QCOMPARE(QDir(out).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                 QStringList{QFileInfo(file).fileName()});

        // Both empty now: the text report says it, and nothing is made.
        const CliRun text = cli.run(args);
        QCOMPARE(text.exitCode, 0);
        // Reader 1 was emptied by --clear in the first run, so this second run finds nothing on
        // either reader.
        for (int i = 0; i < 2; ++i) {
            const QString line = QStringLiteral("%1  %2  done  0 records  no file  ")
                                     .arg(QFileInfo(readers.port(i)).fileName(), readers.port(i));
            QVERIFY2(QString::fromUtf8(text.out).contains(line), text.out.constData());
        }
        // The one entry is reader 1's file from the first run, which the second run neither
        // removed nor added to in number.
        QCOMPARE(QDir(out).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).size(),
                 1);

        // Not asked: an empty reader's file is there, empty.
        QStringList plain = args;
        plain.removeOne(QStringLiteral("--skip-empty"));
        const CliRun kept = cli.run(plain << QStringLiteral("--json"));
        QCOMPARE(kept.exitCode, 0);
        const QString emptyFile =
            readerIn(jsonOf(kept.out), 0).value(QStringLiteral("file")).toString();
        QVERIFY(!emptyFile.isEmpty());
        // An absent file would read as "<missing>", so equality with no bytes shows that the file
        // exists and is empty.
        QCOMPARE(bytesOf(emptyFile), QByteArray(""));
    }

    // A file that cannot take the records (a full disk, a size limit) is
    // said with the system's reason once, the device named beside it; the
    // reader is not cleared.
    void fileNotWrittenSaidOnce() {
        Readers readers(1, 20); // 17 bytes a line
        Cli cli;
        const QString out = cli.path(QStringLiteral("out"));
        QVERIFY(QDir().mkpath(out));
        // 20 lines of 17 bytes make 340, over the limit of 200, so writing fails within the
        // twelfth line. The limit is set in the child and leaves the test's own process alone.
        // Going over it also raises SIGXFSZ, which by default ends a process, so the program must
        // outlive that signal to report the error.
        cli.setChildSetup([] {
            const rlimit limit{200, 200};
            ::setrlimit(RLIMIT_FSIZE, &limit);
        });
        const CliRun run =
            cli.run(QStringList{"collect", "--out", out, "--name", "r.txt", "--clear"} +
                    readers.portArgs());
        QCOMPARE(run.exitCode, 7);
        // All of the error output is compared, not searched, so a reason given twice or an extra
        // line fails.
        QCOMPARE(QString::fromUtf8(run.err),
                 QStringLiteral("%1  %2  file-error at upload: The upload file %3/r.txt could not "
                                "be written: File too large; Device: %2; The records received "
                                "are in %3/r.txt.partial.\n")
                     .arg(QFileInfo(readers.port(0)).fileName(), readers.port(0), out));
        // --clear was asked for, yet all 20 records must still be on the reader, since the file
        // does not hold them. The cast gives QCOMPARE the same type on both sides.
        QCOMPARE(readers[0].state().records.size(), size_t(20));
    }

    // Every file collect makes (the file, one a check pass added records
    // to, the partial one a failure leaves) is 0644 less the umask, never
    // writable by others whatever the umask.
    void filePermissions_data() {
        QTest::addColumn<int>("mask");
        QTest::addColumn<int>("mode");
        QTest::newRow("umask 022") << 022 << 0644;
        // The bits set in the umask are taken away from 0644: 027 removes the read bit for others
        // and leaves 0640, while 022 removes nothing that 0644 has.
        QTest::newRow("umask 027") << 027 << 0640;
        QTest::newRow("umask 0") << 0 << 0644;
    }

    void filePermissions() {
        QFETCH(int, mask);
        QFETCH(int, mode);
        // One reader for each way a file comes about: reader 0 is simply collected, reader 1 gets
        // a record added by a later pass, and reader 2 hangs up and leaves a partial file.
        Readers readers(3);
        readers[1].addAfterEnd("LATE"); // added to the file by the check pass
        sim::Fault hangUp;
        hangUp.hangUp = true;
        readers[2].setFault("l", hangUp, 2, 1);
        Cli cli;
        const QString out = cli.path(QStringLiteral("out"));
        QVERIFY(QDir().mkpath(out));
        // The umask is set in the child and kept when the program starts there, so the files the
        // test itself makes are not affected.
        cli.setChildSetup([mask] { ::umask(mode_t(mask)); });
        const CliRun run = cli.run(
            QStringList{"collect", "--out", out, "--clear", "--json", "--name", "{reader}.txt"} +
            readers.portArgs());
        QCOMPARE(run.exitCode, 6);
        const QJsonObject report = jsonOf(run.out);
        // This and the next check make sure that the later passes and the hang-up really happened.
        // Without them the modes below could all be those of plainly collected files.
        QCOMPARE(readerIn(report, 1).value(QStringLiteral("passes")).toInt(), 3);
        QVERIFY(readerIn(report, 2)
                    .value(QStringLiteral("file"))
                    .toString()
                    .endsWith(QLatin1String(".partial")));
        for (int i = 0; i < 3; ++i) {
            const QString file = readerIn(report, i).value(QStringLiteral("file")).toString();
            struct stat st {};
            QCOMPARE(::stat(QFile::encodeName(file).constData(), &st), 0);
            // The mask drops the file type from st_mode but keeps the setuid, setgid and sticky
            // bits, so those have to be off as well.
            QCOMPARE(int(st.st_mode & 07777), mode);
        }
    }

    // Each format, byte for byte, for collect and upload alike.
    void formats_data() {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("format");
        for (const char* command : {"collect", "upload"}) {
            QTest::addRow("%s, lines", command) << command << "lines";
            QTest::addRow("%s, csv", command) << command << "csv";
        }
    }

    void formats() {
        QFETCH(QString, command);
        QFETCH(QString, format);
        sim::ReaderState state;
        // The second record holds a quote and a comma, the characters that force quoting in CSV,
        // and so does the identification. The other two records show that plain values stay
        // unquoted.
        state.records = {"A1", "B\"2,x", "C3"};
        state.identification = "QUAR ZT SERIES  1 V2.10, \"7\"";
        sim::SimReader reader(state);
        quick(reader);
        const QString port = QString::fromStdString(reader.portName());
        Cli cli;
        const QString out = cli.path(QStringLiteral("out"));
        QVERIFY(QDir().mkpath(out));
        // collect is given a folder and a name, upload a path. Both lead to this one file, so the
        // checks below serve either command.
        QString file = out + QStringLiteral("/r.txt");
        const CliRun run =
            command == QLatin1String("collect")
                ? cli.run({"collect", "--out", out, "--name", "r.txt", "--format", format, "--json",
                           "--port", port})
                : cli.run({"upload", file, "--format", format, "--json", "--port", port});
        QCOMPARE(run.exitCode, 0);
        const QByteArray bytes = bytesOf(file);
        if (format == QLatin1String("lines")) {
            // In this format a record is written as it is, followed by a line feed: no quoting, no
            // header and no identification.
            QCOMPARE(bytes, QByteArray("A1\nB\"2,x\nC3\n"));
            return;
        }
        const QString label = QFileInfo(port).fileName();
        const QString stamp =
            QStringLiteral("\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d(Z|[+-]\\d\\d:\\d\\d)");
        // The reader's identification last, so that columns read by
        // position stay where they were.
        const QString id =
            QRegularExpression::escape(QStringLiteral("\"QUAR ZT SERIES  1 V2.10, \"\"7\"\"\""));
        // A field with a quote or comma is put in quotes and its own quotes are doubled, so B"2,x
        // becomes "B""2,x". Lines end in CR LF, the last one too. The four values are filled in by
        // a single arg call, so a percent sign in one of them cannot be taken for a placeholder.
        const QRegularExpression csv(
            QStringLiteral("^reader,port,sequence,record,uploaded,identification\\r\\n"
                           "%1,%2,1,A1,%3,%4\\r\\n%1,%2,2,\"B\"\"2,x\",%3,%4\\r\\n"
                           "%1,%2,3,C3,%3,%4\\r\\n$")
                .arg(QRegularExpression::escape(label), QRegularExpression::escape(port), stamp,
                     id));
        QVERIFY2(csv.match(QString::fromUtf8(bytes)).hasMatch(), bytes.constData());
    }
};

// Runs the tests on a QCoreApplication, so no display is needed. The moc file is included below
// because the class with Q_OBJECT is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(CliCollectNamesTest)
#include "cli_collect_names_test.moc"
