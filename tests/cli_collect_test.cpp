// quar-zt-cli collect as a process against several simulated readers at
// once: the files, their names, what each reader was sent, the report, and a
// termination signal while a protected reader is open.

#include "cli_process.h"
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
#include <csignal>
#include <memory>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

using testfiles::bytesOf;
using testfiles::recordsOf;
using testfiles::windowLines;

struct Readers {
    explicit Readers(int count, int records = 3, bool paced = false) {
        for (int i = 1; i <= count; ++i) {
            sim::ReaderState state;
            state.records = recordsOf(i, records);
            state.clockOffset = std::chrono::seconds(60 * i);
            auto reader = std::make_unique<sim::SimReader>(state);
            if (!paced)
                quick(*reader);
            list.push_back(std::move(reader));
        }
    }
    QString port(int i) const { return QString::fromStdString(list[size_t(i)]->portName()); }
    sim::SimReader& operator[](int i) { return *list[size_t(i)]; }
    QStringList portArgs() const {
        QStringList args;
        for (int i = 0; i < int(list.size()); ++i)
            args << QStringLiteral("--port") << port(i);
        return args;
    }
    std::vector<std::unique_ptr<sim::SimReader>> list;
};

// A collect of one protected reader, its password in a file of the run's.
QStringList lockedCollect(const Cli& cli, const sim::SimReader& reader) {
    const QString out = cli.path(QStringLiteral("out"));
    QFile pw(cli.path(QStringLiteral("pw.txt")));
    if (!QDir().mkpath(out) || !pw.open(QIODevice::WriteOnly) || pw.write("12345\n") != 6)
        return {};
    return {"collect",         "--out",       out,      "--json",
            "--password-file", pw.fileName(), "--port", QString::fromStdString(reader.portName())};
}

// For Cli::setChildSetup: folder cannot be written, for root too, in a
// mount namespace of the program's own (where the folder's mode is not
// enough). Exit 77 before the program starts where the system allows no such
// thing.
std::function<void()> readOnlyFolder(const QByteArray& folder) {
    return [folder] {
        if (::geteuid() != 0)
            return;
        if (::unshare(CLONE_NEWNS) != 0 ||
            ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount(folder.constData(), folder.constData(), nullptr, MS_BIND, nullptr) != 0 ||
            ::mount(nullptr, folder.constData(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY,
                    nullptr) != 0)
            ::_exit(77);
    };
}

QJsonObject readerIn(const QJsonObject& report, int i) {
    return report.value(QStringLiteral("readers")).toArray().at(i).toObject();
}

// Readers by letter: d docked, e an empty cradle (the port opens, nothing
// answers), c an identification cut short, s one that stalls past its
// time-out, l one cut short that starts after it, h hangs up mid-upload, m a port that does not
// exist. Their
// --port arguments, each reader's device, and its label.
struct Cradles {
    Cradles(const QString& kinds, const Cli& cli) : sims(int(kinds.size())) {
        for (int i = 0; i < kinds.size(); ++i) {
            const QChar kind = kinds[i];
            if (kind == QLatin1Char('e'))
                sims[i].setDocked(false);
            if (kind == QLatin1Char('c') || kind == QLatin1Char('s') || kind == QLatin1Char('l')) {
                sim::Fault partial;
                if (kind != QLatin1Char('s'))
                    partial.cutAfter = 5;
                partial.gapBefore = 5;
                partial.gap = 600ms; // past the 100 ms each character may take
                sims[i].setFault("V", partial);
            }
            if (kind == QLatin1Char('l'))
                sims[i].setTurnaround(200ms); // its first byte after the reply's time-out
            if (kind == QLatin1Char('h')) {
                sim::Fault hangUp;
                hangUp.hangUp = true;
                sims[i].setFault("l", hangUp, 1, 1);
            }
            devices << (kind == QLatin1Char('m') ? cli.path(QStringLiteral("ttyMISSING%1").arg(i))
                                                 : sims.port(i));
            labels << QFileInfo(devices.back()).fileName();
            args << QStringLiteral("--port") << devices.back();
        }
    }
    Readers sims;
    QStringList devices;
    QStringList labels;
    QStringList args;
};

// What collect says on standard error for a reader of Cradles that failed:
// one line, from its names to the message and the detail.
QString failureLine(const Cradles& c, int i, QChar kind, const QString& out) {
    const QString head = c.labels[i] + QStringLiteral("  ") + c.devices[i] + QStringLiteral("  ");
    const QString device = QStringLiteral("Device: ") + c.devices[i];
    if (kind == QLatin1Char('e'))
        return head + QStringLiteral("not-connected at identify: Reader is not Connected; ") +
               device;
    if (kind == QLatin1Char('c') || kind == QLatin1Char('s') || kind == QLatin1Char('l'))
        return head +
               QStringLiteral("communication-error at identify: Error communicating with reader; "
                              "Make sure reader is connected and powered; %1; A reader began to "
                              "answer the identify command and did not finish in time.")
                   .arg(device);
    if (kind == QLatin1Char('h'))
        return head +
               QStringLiteral("communication-error at upload: Error communicating with reader; "
                              "Make sure reader is connected and powered; %1; The records "
                              "received are in %2/%3.txt.partial.")
                   .arg(device, out, c.labels[i]);
    return head + QStringLiteral("cannot-open at open: unable to open communications port; ") +
           device + QStringLiteral("; Reason: No such file or directory");
}

// What is at --report's name (or its folder, for ReadOnly).
enum class At { Nothing, Fifo, Folder, LinkToDevice, LinkToOut, LinkToRecords, ReadOnly };

} // namespace

Q_DECLARE_METATYPE(At)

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

    // Readers by name from the settings file, and every adapter with a
    // stable name in a folder of links.
    void readersByNameAndAll_data() {
        QTest::addColumn<QString>("how");
        QTest::newRow("--reader") << "reader";
        QTest::newRow("--all") << "all";
    }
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
            QVERIFY(QDir().mkpath(QFileInfo(cli.settingsFile()).path()));
            QFile settings(cli.settingsFile());
            QVERIFY(settings.open(QIODevice::WriteOnly));
            settings.write(QStringLiteral("[readers]\ndock1=%1\ndock2=%2\n")
                               .arg(readers.port(0), readers.port(1))
                               .toUtf8());
            settings.close();
            args << "--reader"
                 << "dock1"
                 << "--reader"
                 << "dock2";
        } else {
            QVERIFY(QFile::link(readers.port(0), links + QStringLiteral("/usb-SIM_A-if00-port0")));
            QVERIFY(QFile::link(readers.port(1), links + QStringLiteral("/usb-SIM_B-if00-port0")));
            QVERIFY(QFile::link(QStringLiteral("/nonexistent/ttyUSB9"),
                                links + QStringLiteral("/usb-SIM_GONE-if00-port0")));
            args << "--all"
                 << "--by-id" << links;
        }
        const CliRun run = cli.run(args);
        QCOMPARE(run.exitCode, 0);
        const QJsonObject report = jsonOf(run.out);
        QCOMPARE(report.value(QStringLiteral("readers")).toArray().size(), 2);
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
        const QString odd = links + QStringLiteral("/usb-SIM_B\x1b[2J\nX-if00-port0");
        QVERIFY(QFile::link(readers.port(0), first));
        QVERIFY(QFile::link(readers.port(0), alias));
        QVERIFY(QFile::link(readers.port(1), odd));
        const QStringList args{"collect",      "--out", out,       "--name",
                               "{reader}.txt", "--all", "--by-id", links};
        const CliRun json = cli.run(args + QStringList{"--json"});
        QCOMPARE(json.exitCode, 0);
        const QJsonArray list = jsonOf(json.out).value(QStringLiteral("readers")).toArray();
        QCOMPARE(list.size(), 2);
        QJsonObject a;
        QJsonObject b;
        for (const QJsonValue& r : list)
            (r.toObject().value(QStringLiteral("port")).toString() == first ? a : b) = r.toObject();
        QCOMPARE(a.value(QStringLiteral("aliases")).toArray(), QJsonArray{alias});
        QCOMPARE(b.value(QStringLiteral("port")).toString(), odd);
        QCOMPARE(b.value(QStringLiteral("aliases")).toArray(), QJsonArray());
        QCOMPARE(bytesOf(a.value(QStringLiteral("file")).toString()), windowLines(recordsOf(1, 3)));
        QCOMPARE(framesOf(readers[0]).count(QStringLiteral("lr\\r")), 1);

        const CliRun plain = cli.run(args);
        QCOMPARE(plain.exitCode, 0);
        const QString text = QString::fromUtf8(plain.out);
        QVERIFY2(!text.contains(QChar(0x1b)), qPrintable(text));
        QCOMPARE(text.count(QLatin1Char('\n')), 3);
        QVERIFY2(text.contains(QStringLiteral("%1  also %2  done").arg(first, alias)),
                 qPrintable(text));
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
        if (what == QLatin1String("link")) {
            QFile f(elsewhere);
            QVERIFY(f.open(QIODevice::WriteOnly) && f.write("theirs") == 6);
        }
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
        QCOMPARE(file, out + QStringLiteral("/r-2.txt"));
        QCOMPARE(bytesOf(file), windowLines(recordsOf(1, 3)));
        QCOMPARE(bytesOf(elsewhere),
                 what == QLatin1String("link") ? QByteArray("theirs") : QByteArray("<missing>"));
        const QFileInfo there(name);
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
        for (QString& a : args)
            a.replace(QLatin1String("OUT"), out).replace(QLatin1String("LINKS"), links);
        cli.setChildSetup(tree.asSystemTtyClass());
        const CliRun run = cli.run(args << QStringLiteral("--json"));
        if (run.exitCode == 77)
            QSKIP("no mount namespace of its own for the program here");
        QVERIFY2(run.exitCode == 0, run.out.constData());
        const bool probe = args.first() == QLatin1String("ports");
        QStringList opened;
        for (const QJsonValue& v :
             jsonOf(run.out)
                 .value(probe ? QStringLiteral("ports") : QStringLiteral("readers"))
                 .toArray())
            opened << v.toObject()
                          .value(probe ? QStringLiteral("device") : QStringLiteral("port"))
                          .toString();
        const QStringList expected = taken ? QStringList{adapter, builtIn} : QStringList{adapter};
        QCOMPARE(opened, expected);
        QVERIFY(!readers[0].received().empty());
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
        QTest::newRow("{id} with controls and slashes")
            << (QStringList{"--name", "{id}.txt"} + one)
            << QStringList{QStringLiteral(" ZT/1\\2\x01:3 ")} << QStringList{"ZT_1_2__3.txt"};
        QTest::newRow("{id} very long")
            << (QStringList{"--name", "{id}.txt"} + one)
            << QStringList{QString(99, QLatin1Char('z'))}
            << QStringList{QString(64, QLatin1Char('z')) + QStringLiteral(".txt")};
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
        QTest::newRow("{port} a Windows device's name")
            << QStringList{"--name", "{port}.txt", "--port", "LINK0=aux", "--port", "LINK1=tty."}
            << QStringList{QString(), QString()} << QStringList{"_aux.txt", "tty_.txt"};
        QTest::newRow("a name led by a dot")
            << QStringList{"--name", "{reader}-{port}.txt", "--port", "LINK0=.dock"}
            << QStringList{QString()} << QStringList{"_dock-_dock.txt"};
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
        settings.write(QStringLiteral("[readers]\ndock=%1\n").arg(readers.port(0)).toUtf8());
        settings.close();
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
            QCOMPARE(QFileInfo(file).path(), out);
            files << QFileInfo(file).fileName();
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
        QVERIFY2(matches(files) || (files.size() == 2 && matches(swapped)),
                 qPrintable(files.join(QLatin1Char('|')) + QStringLiteral(" against ") +
                            patterns.join(QLatin1Char('|'))));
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
        QCOMPARE(report.value(QStringLiteral("records")).toInt(), 3);
        const QJsonObject none = readerIn(report, 0);
        QCOMPARE(none.value(QStringLiteral("status")).toString(), QStringLiteral("done"));
        QCOMPARE(none.value(QStringLiteral("records")).toInt(), 0);
        QVERIFY(none.value(QStringLiteral("file")).isNull());
        QVERIFY(none.value(QStringLiteral("cleared")).toBool());
        QVERIFY(framesOf(readers[0]).contains(QLatin1String("cl\\r")));
        const QString file = readerIn(report, 1).value(QStringLiteral("file")).toString();
        QCOMPARE(bytesOf(file), windowLines(recordsOf(2, 3)));
        QCOMPARE(QDir(out).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                 QStringList{QFileInfo(file).fileName()});

        // Both empty now: the text report says it, and nothing is made.
        const CliRun text = cli.run(args);
        QCOMPARE(text.exitCode, 0);
        for (int i = 0; i < 2; ++i) {
            const QString line = QStringLiteral("%1  %2  done  0 records  no file  ")
                                     .arg(QFileInfo(readers.port(i)).fileName(), readers.port(i));
            QVERIFY2(QString::fromUtf8(text.out).contains(line), text.out.constData());
        }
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
        cli.setChildSetup([] {
            const rlimit limit{200, 200};
            ::setrlimit(RLIMIT_FSIZE, &limit);
        });
        const CliRun run =
            cli.run(QStringList{"collect", "--out", out, "--name", "r.txt", "--clear"} +
                    readers.portArgs());
        QCOMPARE(run.exitCode, 7);
        QCOMPARE(QString::fromUtf8(run.err),
                 QStringLiteral("%1  %2  file-error at upload: The upload file %3/r.txt could not "
                                "be written: File too large; Device: %2; The records received "
                                "are in %3/r.txt.partial.\n")
                     .arg(QFileInfo(readers.port(0)).fileName(), readers.port(0), out));
        QCOMPARE(readers[0].state().records.size(), size_t(20));
    }

    // Every file collect makes (the file, one a check pass added records
    // to, the partial one a failure leaves) is 0644 less the umask, never
    // writable by others whatever the umask.
    void filePermissions_data() {
        QTest::addColumn<int>("mask");
        QTest::addColumn<int>("mode");
        QTest::newRow("umask 022") << 022 << 0644;
        QTest::newRow("umask 027") << 027 << 0640;
        QTest::newRow("umask 0") << 0 << 0644;
    }
    void filePermissions() {
        QFETCH(int, mask);
        QFETCH(int, mode);
        Readers readers(3);
        readers[1].addAfterEnd("LATE"); // added to the file by the check pass
        sim::Fault hangUp;
        hangUp.hangUp = true;
        readers[2].setFault("l", hangUp, 2, 1);
        Cli cli;
        const QString out = cli.path(QStringLiteral("out"));
        QVERIFY(QDir().mkpath(out));
        cli.setChildSetup([mask] { ::umask(mode_t(mask)); });
        const CliRun run = cli.run(
            QStringList{"collect", "--out", out, "--clear", "--json", "--name", "{reader}.txt"} +
            readers.portArgs());
        QCOMPARE(run.exitCode, 6);
        const QJsonObject report = jsonOf(run.out);
        QCOMPARE(readerIn(report, 1).value(QStringLiteral("passes")).toInt(), 3);
        QVERIFY(readerIn(report, 2)
                    .value(QStringLiteral("file"))
                    .toString()
                    .endsWith(QLatin1String(".partial")));
        for (int i = 0; i < 3; ++i) {
            const QString file = readerIn(report, i).value(QStringLiteral("file")).toString();
            struct stat st {};
            QCOMPARE(::stat(QFile::encodeName(file).constData(), &st), 0);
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
        state.records = {"A1", "B\"2,x", "C3"};
        state.identification = "QUAR ZT SERIES  1 V2.10, \"7\"";
        sim::SimReader reader(state);
        quick(reader);
        const QString port = QString::fromStdString(reader.portName());
        Cli cli;
        const QString out = cli.path(QStringLiteral("out"));
        QVERIFY(QDir().mkpath(out));
        QString file = out + QStringLiteral("/r.txt");
        const CliRun run =
            command == QLatin1String("collect")
                ? cli.run({"collect", "--out", out, "--name", "r.txt", "--format", format, "--json",
                           "--port", port})
                : cli.run({"upload", file, "--format", format, "--json", "--port", port});
        QCOMPARE(run.exitCode, 0);
        const QByteArray bytes = bytesOf(file);
        if (format == QLatin1String("lines")) {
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
        const QRegularExpression csv(
            QStringLiteral("^reader,port,sequence,record,uploaded,identification\\r\\n"
                           "%1,%2,1,A1,%3,%4\\r\\n%1,%2,2,\"B\"\"2,x\",%3,%4\\r\\n"
                           "%1,%2,3,C3,%3,%4\\r\\n$")
                .arg(QRegularExpression::escape(label), QRegularExpression::escape(port), stamp,
                     id));
        QVERIFY2(csv.match(QString::fromUtf8(bytes)).hasMatch(), bytes.constData());
    }

    // ports --probe identifies every adapter at once and says which holds a
    // reader; it opens nothing but the adapters.
    void probe() {
        Readers readers(2);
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
        QVERIFY(QFile::link(QStringLiteral("/nonexistent/ttyUSB9"),
                            links + QStringLiteral("/usb-SIM_GONE-if00-port0")));
        const CliRun plain = cli.run({"ports", "--probe", "--by-id", links});
        QCOMPARE(plain.exitCode, 0);
        QCOMPARE(QString::fromUtf8(plain.out),
                 QStringLiteral("%1/usb-SIM_A-if00-port0  reader: QUAR ZT SERIES  1 V2.10\n"
                                "%1/usb-SIM_B-if00-port0  no reader answered\n")
                     .arg(links));
        const CliRun json = cli.run({"ports", "--probe", "--by-id", links, "--json"});
        QCOMPARE(json.exitCode, 0);
        const QJsonArray ports = jsonOf(json.out).value(QStringLiteral("ports")).toArray();
        QCOMPARE(ports.size(), 2);
        QVERIFY(ports.at(0).toObject().value(QStringLiteral("reader")).toBool());
        QCOMPARE(ports.at(1).toObject().value(QStringLiteral("status")).toString(),
                 QStringLiteral("not-connected"));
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
        QTest::newRow("built-in too") << QStringList{"ports", "--probe", "--include-built-in"}
                                      << "quar-zt-cli: no serial port to probe\n";
        QTest::newRow("json") << QStringList{"ports", "--probe", "--json"} << QString();
    }
    void probeFindsNothing() {
        QFETCH(QStringList, args);
        QFETCH(QString, said);
        Cli cli;
        const QString empty = cli.path(QStringLiteral("by-id"));
        QVERIFY(QDir().mkpath(empty));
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
        sim::Fault slow;
        slow.replace = std::string(99, 'Q');
        reader.setFault("V", slow);
        Cli cli;
        const QString links = cli.path(QStringLiteral("by-id"));
        QVERIFY(QDir().mkpath(links));
        QVERIFY(QFile::link(QString::fromStdString(reader.portName()),
                            links + QStringLiteral("/usb-SIM_A-if00-port0")));
        cli.start({"ports", "--probe", "--by-id", links, "--json"});
        QVERIFY(reader.waitFor([](const std::string& got) { return got == "V\r"; }));
        ::kill(cli.pid(), SIGTERM);
        const CliRun run = cli.finish();
        QCOMPARE(run.exitCode, 128 + SIGTERM);
        const QJsonObject report = jsonOf(run.out);
        QCOMPARE(report.value(QStringLiteral("status")).toString(), QStringLiteral("cancelled"));
        const QJsonArray ports = report.value(QStringLiteral("ports")).toArray();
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
        QTest::newRow("an empty cradle")
            << "de" << false << 4 << QStringList{"done", "not-connected"} << "not-connected"
            << "2 readers: 1 done, 1 failed; 3 records";
        QTest::newRow("an empty cradle, --absent-ok")
            << "de" << true << 0 << QStringList{"done", "absent"} << "done"
            << "2 readers: 1 done, 1 absent, 0 failed; 3 records";
        QTest::newRow("an empty cradle first, --absent-ok")
            << "ed" << true << 0 << QStringList{"absent", "done"} << "done"
            << "2 readers: 1 done, 1 absent, 0 failed; 3 records";
        QTest::newRow("every cradle empty, --absent-ok")
            << "ee" << true << 0 << QStringList{"absent", "absent"} << "done"
            << "2 readers: 0 done, 2 absent, 0 failed; 0 records";
        QTest::newRow("a missing port, --absent-ok")
            << "em" << true << 3 << QStringList{"absent", "cannot-open"} << "cannot-open"
            << "2 readers: 0 done, 1 absent, 1 failed; 0 records";
        QTest::newRow("an identification cut short, --absent-ok")
            << "dc" << true << 6 << QStringList{"done", "communication-error"}
            << "communication-error"
            << "2 readers: 1 done, 0 absent, 1 failed; 3 records";
        QTest::newRow("an identification that stalls, --absent-ok")
            << "sd" << true << 6 << QStringList{"communication-error", "done"}
            << "communication-error"
            << "2 readers: 1 done, 0 absent, 1 failed; 3 records";
        QTest::newRow("an identification that starts late, --absent-ok")
            << "ld" << true << 6 << QStringList{"communication-error", "done"}
            << "communication-error"
            << "2 readers: 1 done, 0 absent, 1 failed; 3 records";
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
        for (const bool json : {true, false}) {
            // Afresh: what a stalled answer still owes reaches no later run.
            const Cradles cradles(readers, cli);
            QStringList args =
                QStringList{"collect", "--out", out, "--name", "{reader}.txt"} + cradles.args;
            if (absentOk)
                args << "--absent-ok";
            QStringList failures;
            for (int i = 0; i < readers.size(); ++i) {
                if (statuses[i] != QLatin1String("done") && statuses[i] != QLatin1String("absent"))
                    failures << failureLine(cradles, i, readers[i], out) + QLatin1Char('\n');
            }
            const CliRun run = cli.run(json ? args + QStringList{"--json"} : args);
            QCOMPARE(run.exitCode, exitCode);
            QCOMPARE(QString::fromUtf8(run.err), failures.join(QString()));
            if (json) {
                const QJsonObject report = jsonOf(run.out);
                QCOMPARE(report.value(QStringLiteral("exit")).toInt(), exitCode);
                QCOMPARE(report.value(QStringLiteral("status")).toString(), status);
                for (int i = 0; i < readers.size(); ++i) {
                    const QJsonObject r = readerIn(report, i);
                    QCOMPARE(r.value(QStringLiteral("status")).toString(), statuses[i]);
                    if (statuses[i] == QLatin1String("absent"))
                        QCOMPARE(r.value(QStringLiteral("exit")).toInt(), 0);
                }
                continue;
            }
            const QStringList lines = QString::fromUtf8(run.out).split(QLatin1Char('\n'));
            QCOMPARE(lines.size(), int(readers.size()) + 2);
            QCOMPARE(lines.back(), QString());
            QCOMPARE(lines[readers.size()], total);
            for (int i = 0; i < readers.size(); ++i) {
                const QString head = cradles.labels[i] + QStringLiteral("  ") + cradles.devices[i] +
                                     QStringLiteral("  ");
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

    // Every failed reader reaches standard error as one line, with or
    // without --json, so that cron mails it and the journal keeps it as one
    // entry; a night without a failure writes nothing there.
    void failuresOnStandardError_data() {
        QTest::addColumn<QString>("readers"); // as Cradles takes them
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<bool>("json");
        for (const bool json : {false, true}) {
            const char* how = json ? "JSON" : "text";
            QTest::addRow("all done, %s", how) << "dd" << 0 << json;
            QTest::addRow("one of two hangs up, %s", how) << "dh" << 6 << json;
            QTest::addRow("a missing port and a hang-up, %s", how) << "mhd" << 6 << json;
        }
    }
    void failuresOnStandardError() {
        QFETCH(QString, readers);
        QFETCH(int, exitCode);
        QFETCH(bool, json);
        Cli cli;
        const Cradles cradles(readers, cli);
        const QString out = cli.path(QStringLiteral("out"));
        QVERIFY(QDir().mkpath(out));
        QStringList args =
            QStringList{"collect", "--out", out, "--name", "{reader}.txt"} + cradles.args;
        if (json)
            args << "--json";
        const CliRun run = cli.run(args);
        QCOMPARE(run.exitCode, exitCode);
        QString expected;
        for (int i = 0; i < readers.size(); ++i) {
            if (readers[i] != QLatin1Char('d'))
                expected += failureLine(cradles, i, readers[i], out) + QLatin1Char('\n');
        }
        QCOMPARE(QString::fromUtf8(run.err), expected);
        if (json) {
            QCOMPARE(jsonOf(run.out).value(QStringLiteral("exit")).toInt(), exitCode);
            return;
        }
        const qsizetype done = readers.count(QLatin1Char('d'));
        const QString total = QStringLiteral("\n%1 readers: %2 done, %3 failed; ")
                                  .arg(readers.size())
                                  .arg(done)
                                  .arg(readers.size() - done);
        QVERIFY2(QString::fromUtf8(run.out).contains(total), run.out.constData());
    }

    // --report FILE: the JSON report replaces FILE whole, the readable one
    // goes to standard output. A report that cannot be written is a failure
    // naming the file, which keeps what it held; the exit is then at least
    // a file error.
    void reportFile_data() {
        QTest::addColumn<QString>("readers");   // as Cradles takes them
        QTest::addColumn<QByteArray>("before"); // the file before the run; empty for none
        QTest::addColumn<bool>("writable");     // the file's folder
        QTest::addColumn<int>("exitCode");
        QTest::newRow("a new file") << "d" << QByteArray() << true << 0;
        QTest::newRow("a file replaced") << "dh" << QByteArray("yesterday") << true << 6;
    }
    void reportFile() {
        QFETCH(QString, readers);
        QFETCH(QByteArray, before);
        QFETCH(bool, writable);
        QFETCH(int, exitCode);
        Cli cli;
        const Cradles cradles(readers, cli);
        const QString out = cli.path(QStringLiteral("out"));
        const QString folder = cli.path(QStringLiteral("state"));
        const QString file = folder + QStringLiteral("/last-collect.json");
        QVERIFY(QDir().mkpath(out));
        QVERIFY(QDir().mkpath(folder));
        struct stat earlier {};
        if (!before.isEmpty()) {
            QFile f(file);
            QVERIFY(f.open(QIODevice::WriteOnly) && f.write(before) == before.size());
            f.close();
            const QByteArray native = QFile::encodeName(file);
            QCOMPARE(::chmod(native.constData(), 0640), 0);
            if (::geteuid() == 0)
                QCOMPARE(::chown(native.constData(), 65534, 65534), 0);
            QCOMPARE(::stat(native.constData(), &earlier), 0);
        }
        if (!writable) {
            // Root writes through a folder's mode: a read-only mount of it
            // holds for root too.
            QVERIFY(QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner));
            cli.setChildSetup(readOnlyFolder(QFile::encodeName(folder)));
        }
        const CliRun run = cli.run(
            QStringList{"collect", "--out", out, "--name", "{reader}.txt", "--report", file} +
            cradles.args);
        QVERIFY(
            QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        if (run.exitCode == 77)
            QSKIP("no mount namespace of its own for the program here");
        QCOMPARE(run.exitCode, exitCode);
        // The readable report on standard output, the failures on standard
        // error, the report's own failure last.
        QVERIFY2(run.out.startsWith((cradles.labels[0] + QStringLiteral("  ")).toUtf8()),
                 run.out.constData());
        QVERIFY2(run.out.endsWith(" records\n"), run.out.constData());
        QString failures;
        for (int i = 0; i < readers.size(); ++i) {
            if (readers[i] != QLatin1Char('d'))
                failures += failureLine(cradles, i, readers[i], out) + QLatin1Char('\n');
        }
        const QString err = QString::fromUtf8(run.err);
        QVERIFY2(err.startsWith(failures), run.err.constData());
        QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                 QStringList{QStringLiteral("last-collect.json")});
        if (!writable) {
            QCOMPARE(bytesOf(file), before);
            const QString said = err.mid(failures.size());
            QVERIFY2(
                said.startsWith(
                    QStringLiteral("quar-zt-cli: The report %1 could not be written: ").arg(file)),
                qPrintable(said));
            QVERIFY2(said.endsWith(QLatin1Char('\n')) && said.count(QLatin1Char('\n')) == 1,
                     qPrintable(said));
            return;
        }
        QCOMPARE(err, failures);
        const QByteArray written = bytesOf(file);
        QVERIFY(written.endsWith("}\n"));
        if (!before.isEmpty()) {
            // Who may read it stays as it was.
            struct stat now {};
            QCOMPARE(::stat(QFile::encodeName(file).constData(), &now), 0);
            QVERIFY(now.st_ino != earlier.st_ino);
            QCOMPARE(now.st_mode & 07777, mode_t(0640));
            QCOMPARE(now.st_uid, earlier.st_uid);
            QCOMPARE(now.st_gid, earlier.st_gid);
        }
        const QJsonObject report = jsonOf(written);
        QCOMPARE(report.value(QStringLiteral("exit")).toInt(), exitCode);
        const QJsonArray list = report.value(QStringLiteral("readers")).toArray();
        QCOMPARE(list.size(), int(readers.size()));
        for (int i = 0; i < readers.size(); ++i)
            QCOMPARE(list.at(i).toObject().value(QStringLiteral("port")).toString(),
                     cradles.devices[i]);
    }

    // A report that can never be written, or that can be one of the run's
    // own files however it is reached, is refused before any reader is
    // contacted: nothing is sent, made or replaced, and the report is not
    // written either.
    void reportRefused_data() {
        QTest::addColumn<QString>("name");   // --name
        QTest::addColumn<QString>("report"); // OUT: --out, STATE: a folder beside it
        QTest::addColumn<At>("at");          // what is at STATE/r.json
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("said"); // REPORT: the report as given, absolute
        const QString cannot = QStringLiteral("The report REPORT cannot be written: %1");
        const QString notPlain = cannot.arg(QStringLiteral("not a regular file"));
        QTest::newRow("a named pipe") << "r.txt"
                                      << "STATE/r.json" << At::Fifo << 7 << notPlain;
        QTest::newRow("a folder") << "r.txt"
                                  << "STATE/r.json" << At::Folder << 7 << notPlain;
        QTest::newRow("a device") << "r.txt"
                                  << "/dev/null" << At::Nothing << 7
                                  << "The report /dev/null cannot be written: "
                                     "(not a regular file|Permission denied)";
        QTest::newRow("a link to a device") << "r.txt"
                                            << "STATE/r.json" << At::LinkToDevice << 7 << notPlain;
        QTest::newRow("a missing folder") << "r.txt"
                                          << "STATE/missing/r.json" << At::Nothing << 7
                                          << cannot.arg("No such file or directory");
        QTest::newRow("a folder that cannot be written")
            << "r.txt"
            << "STATE/r.json" << At::ReadOnly << 7
            << cannot.arg("(Permission denied|Read-only file system)");
        const QString own = QStringLiteral("--report REPORT can be the name of a file of records "
                                           "that --name %1 makes in OUT; give the report a name "
                                           "of its own");
        QTest::newRow("the records' own name")
            << "r.json"
            << "OUT/r.json" << At::Nothing << 2 << own.arg("r.json");
        QTest::newRow("a next free name")
            << "r.json"
            << "OUT/r-2.json" << At::Nothing << 2 << own.arg("r.json");
        QTest::newRow("what a failure keeps")
            << "r.json"
            << "OUT/r.json.partial-2" << At::Nothing << 2 << own.arg("r.json");
        QTest::newRow("another way to the folder")
            << "r.json"
            << "STATE/..//out/./r.json" << At::Nothing << 2 << own.arg("r.json");
        QTest::newRow("a link to the folder")
            << "r.json"
            << "STATE/r.json/r.json" << At::LinkToOut << 2 << own.arg("r.json");
        QTest::newRow("a link to the records' name")
            << "r.json"
            << "STATE/r.json" << At::LinkToRecords << 2 << own.arg("r.json");
        QTest::newRow("any identification") << "{id}.json"
                                            << "OUT/last-collect.json" << At::Nothing << 2
                                            << own.arg(QRegularExpression::escape("{id}.json"));
        QTest::newRow("the reader's name") << "{reader}-{id}"
                                           << "OUT/LABEL-x.y-3.json" << At::Nothing << 2
                                           << own.arg(QRegularExpression::escape("{reader}-{id}"));
    }
    void reportRefused() {
        QFETCH(QString, name);
        QFETCH(QString, report);
        QFETCH(At, at);
        QFETCH(int, exitCode);
        QFETCH(QString, said);
        Readers readers(1);
        Cli cli;
        const QString out = cli.path(QStringLiteral("out"));
        const QString state = cli.path(QStringLiteral("state"));
        QVERIFY(QDir().mkpath(out));
        QVERIFY(QDir().mkpath(state));
        const QString placed = state + QStringLiteral("/r.json");
        const QByteArray native = QFile::encodeName(placed);
        switch (at) {
        case At::Fifo:
            QCOMPARE(::mkfifo(native.constData(), 0600), 0);
            break;
        case At::Folder:
            QVERIFY(QDir().mkpath(placed));
            break;
        case At::LinkToDevice:
            QVERIFY(QFile::link(QStringLiteral("/dev/null"), placed));
            break;
        case At::LinkToOut:
            QVERIFY(QFile::link(out, placed));
            break;
        case At::LinkToRecords:
            QVERIFY(QFile::link(out + QStringLiteral("/r.json"), placed));
            break;
        case At::ReadOnly:
            QVERIFY(QFile::setPermissions(state, QFile::ReadOwner | QFile::ExeOwner));
            cli.setChildSetup(readOnlyFolder(QFile::encodeName(state)));
            break;
        case At::Nothing:
            break;
        }
        const QString label = QFileInfo(readers.port(0)).fileName();
        report.replace(QLatin1String("OUT"), out)
            .replace(QLatin1String("STATE"), state)
            .replace(QLatin1String("LABEL"), label);
        said.replace(QLatin1String("REPORT"),
                     QRegularExpression::escape(QFileInfo(report).absoluteFilePath()))
            .replace(QLatin1String("OUT"), QRegularExpression::escape(out));
        if (exitCode == 2)
            said = QRegularExpression::escape(QStringLiteral("--report ") + report) +
                   said.mid(said.indexOf(QLatin1String(" can be")));
        const CliRun run =
            cli.run(QStringList{"collect", "--out", out, "--name", name, "--report", report} +
                    readers.portArgs());
        QVERIFY(
            QFile::setPermissions(state, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        if (run.exitCode == 77)
            QSKIP("no mount namespace of its own for the program here");
        QCOMPARE(run.exitCode, exitCode);
        QVERIFY2(QRegularExpression(QStringLiteral("^quar-zt-cli: %1\n$").arg(said))
                     .match(QString::fromUtf8(run.err))
                     .hasMatch(),
                 run.err.constData());
        QVERIFY(readers[0].received().empty());
        QCOMPARE(QDir(out).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                 QStringList());
        const QFileInfo there(placed);
        QCOMPARE(there.isSymLink(),
                 at == At::LinkToDevice || at == At::LinkToOut || at == At::LinkToRecords);
        QCOMPARE(there.exists() && there.isFile() && !there.isSymLink(), false);
        if (at == At::Fifo) {
            struct stat st {};
            QCOMPARE(::lstat(native.constData(), &st), 0);
            QVERIFY(S_ISFIFO(st.st_mode));
        }
    }

    // What comes at the report's name while the readers work is looked at
    // again: a device or a pipe is never replaced by a plain file, nor are
    // the records of the run, whatever leads there. The readers are done; the
    // run is a file error.
    void reportChangedDuringRun_data() {
        QTest::addColumn<At>("at");
        QTest::addColumn<QString>("reason"); // RECORDS: the reader's file
        QTest::newRow("a named pipe") << At::Fifo << "not a regular file";
        QTest::newRow("a link to a device") << At::LinkToDevice << "not a regular file";
        QTest::newRow("a link to the records")
            << At::LinkToRecords << "RECORDS is a file of records this run made";
    }
    void reportChangedDuringRun() {
        QFETCH(At, at);
        QFETCH(QString, reason);
        Readers readers(1, 200, true); // the upload takes seconds
        Cli cli;
        const QString out = cli.path(QStringLiteral("out"));
        QVERIFY(QDir().mkpath(out));
        const QString report = cli.path(QStringLiteral("last-collect.json"));
        const QString records = out + QStringLiteral("/r.txt");
        cli.start(QStringList{"collect", "--out", out, "--name", "r.txt", "--report", report} +
                  readers.portArgs());
        QVERIFY(readers[0].waitFor(
            [](const std::string& got) { return got.find("lr\r") != std::string::npos; }));
        const QByteArray native = QFile::encodeName(report);
        if (at == At::Fifo)
            QCOMPARE(::mkfifo(native.constData(), 0600), 0);
        else
            QVERIFY(QFile::link(at == At::LinkToDevice ? QStringLiteral("/dev/null") : records,
                                report));
        const CliRun run = cli.finish();
        QCOMPARE(run.exitCode, 7);
        QCOMPARE(QString::fromUtf8(run.err),
                 QStringLiteral("quar-zt-cli: The report %1 could not be written: %2\n")
                     .arg(report, QString(reason).replace(QLatin1String("RECORDS"), records)));
        QCOMPARE(bytesOf(records), windowLines(recordsOf(1, 200)));
        struct stat st {};
        QCOMPARE(::lstat(native.constData(), &st), 0);
        QVERIFY(at == At::Fifo ? S_ISFIFO(st.st_mode) : S_ISLNK(st.st_mode));
        QCOMPARE(QDir(cli.path(QString()))
                     .entryList(QStringList{QStringLiteral(".last-collect*")},
                                QDir::AllEntries | QDir::Hidden),
                 QStringList());
    }

    // Failure lines are marked as errors for the journal (systemd's "<3>")
    // only when standard error is the stream JOURNAL_STREAM names; the
    // report on standard output never is.
    void journalPrefix_data() {
        QTest::addColumn<QString>("stream"); // err: standard error's; other: another file's
        QTest::addColumn<bool>("json");
        QTest::addColumn<bool>("marked");
        QTest::newRow("standard error's") << "err" << false << true;
        QTest::newRow("standard error's, JSON") << "err" << true << true;
        QTest::newRow("another file's") << "other" << false << false;
        QTest::newRow("not device:inode") << "x:y" << false << false;
        QTest::newRow("unset") << "" << false << false;
    }
    void journalPrefix() {
        QFETCH(QString, stream);
        QFETCH(bool, json);
        QFETCH(bool, marked);
        Cli cli;
        const Cradles cradles(QStringLiteral("dm"), cli);
        const QString out = cli.path(QStringLiteral("out"));
        QVERIFY(QDir().mkpath(out));
        const QString errFile = cli.path(QStringLiteral("stderr.txt"));
        const QString otherFile = cli.path(QStringLiteral("other.txt"));
        for (const QString& name : {errFile, otherFile}) {
            QFile f(name);
            QVERIFY(f.open(QIODevice::WriteOnly));
        }
        const auto deviceInode = [](const QString& name) {
            struct stat st {};
            if (::stat(QFile::encodeName(name).constData(), &st) != 0)
                return QString();
            return QStringLiteral("%1:%2").arg(qulonglong(st.st_dev)).arg(qulonglong(st.st_ino));
        };
        QProcessEnvironment env = cli.process().processEnvironment();
        env.remove(QStringLiteral("JOURNAL_STREAM"));
        if (stream == QLatin1String("err"))
            env.insert(QStringLiteral("JOURNAL_STREAM"), deviceInode(errFile));
        else if (stream == QLatin1String("other"))
            env.insert(QStringLiteral("JOURNAL_STREAM"), deviceInode(otherFile));
        else if (!stream.isEmpty())
            env.insert(QStringLiteral("JOURNAL_STREAM"), stream);
        cli.process().setProcessEnvironment(env);
        cli.process().setStandardErrorFile(errFile); // the same file, emptied
        QStringList args = QStringList{"collect", "--out", out} + cradles.args;
        if (json)
            args << "--json";
        const CliRun run = cli.run(args);
        QCOMPARE(run.exitCode, 3);
        QCOMPARE(QString::fromUtf8(bytesOf(errFile)),
                 (marked ? QStringLiteral("<3>") : QString()) +
                     failureLine(cradles, 1, QLatin1Char('m'), out) + QLatin1Char('\n'));
        QVERIFY2(!run.out.contains('<'), run.out.constData());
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
