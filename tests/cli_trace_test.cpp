// quar-zt-cli --trace against simulated readers: the file holds every byte
// each way in the order the reader saw them, passwords masked, and is made
// private and never through a link; a trace that cannot be written never
// fails the command.

#include "cli_process.h"
#include "collect_readers.h"
#include "sim_reader.h"

#include <QDir>
#include <QFile>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

// One line of a trace with bytes on it.
struct Bytes {
    qint64 micros = 0;
    bool sent = false;
    QByteArray bytes;
};

struct Trace {
    QList<QByteArray> lines;
    QList<qint64> times;
    QList<Bytes> bytes;
    QByteArray sent() const {
        QByteArray all;
        for (const Bytes& b : bytes)
            all += b.sent ? b.bytes : QByteArray();
        return all;
    }
    QByteArray received() const {
        QByteArray all;
        for (const Bytes& b : bytes)
            all += b.sent ? QByteArray() : b.bytes;
        return all;
    }
    // The directions in turn, a run of lines one way counted once: ">" "<" ...
    QByteArray turns() const {
        QByteArray t;
        for (const Bytes& b : bytes) {
            const char way = b.sent ? '>' : '<';
            if (!t.endsWith(way))
                t += way;
        }
        return t;
    }
};

Trace readTrace(const QString& path) {
    QFile file(path);
    Trace t;
    if (!file.open(QIODevice::ReadOnly))
        return t;
    for (const QByteArray& l : file.readAll().split('\n')) {
        if (l.isEmpty())
            continue;
        t.lines << l;
        t.times << l.mid(1, l.indexOf(' ') - 1).toLongLong();
        QByteArray event = l.mid(l.indexOf(' ') + 1);
        if (event.startsWith('['))
            event = event.mid(event.indexOf("] ") + 2);
        if (event.startsWith("> ") || event.startsWith("< ")) {
            const QByteArray hex = event.mid(2, event.indexOf("  \"") - 2);
            t.bytes << Bytes{t.times.back(), event[0] == '>', QByteArray::fromHex(hex)};
        }
    }
    return t;
}

// What the reader received and sent, as the simulator recorded it.
QByteArray simBytes(const sim::SimReader& reader, bool fromHost) {
    QByteArray all;
    for (const sim::LineByte& b : reader.trace()) {
        if (b.fromHost == fromHost)
            all += char(b.byte);
    }
    return all;
}

QByteArray simTurns(const sim::SimReader& reader) {
    QByteArray t;
    for (const sim::LineByte& b : reader.trace()) {
        const char way = b.fromHost ? '>' : '<';
        if (!t.endsWith(way))
            t += way;
    }
    return t;
}

QString port(const sim::SimReader& reader) {
    return QString::fromStdString(reader.portName());
}

bool writeText(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

} // namespace

class CliTraceTest : public QObject {
    Q_OBJECT
private slots:
    // The version and the port's facts at the top, then the exact frames
    // each way in the reader's order with times that never go back, and the
    // close at the end.
    void identifyFramesInOrder() {
        sim::SimReader reader;
        quick(reader);
        Cli cli;
        const QString trace = cli.path(QStringLiteral("trace.txt"));
        const CliRun run = cli.run({"identify", "--port", port(reader), "--trace", trace});
        QCOMPARE(run.exitCode, 0);
        const Trace t = readTrace(trace);
        QVERIFY(!t.lines.isEmpty());
        QVERIFY2(t.lines[0].contains("quar-zt-cli " QUAR_ZT_VERSION ": trace begun "),
                 t.lines[0].constData());
        QVERIFY(t.lines[1].endsWith(" open " + port(reader).toUtf8()));
        QVERIFY(t.lines[2].contains(" adapter: nothing known of the adapter"));
        QVERIFY(t.lines[3].contains(" low latency: "));
        QVERIFY(t.lines.back().endsWith(" close"));
        QCOMPARE(t.sent(), QByteArray("V\rV\rp\r"));
        QCOMPARE(t.sent(), QByteArray::fromStdString(reader.received()));
        QCOMPARE(t.received(), simBytes(reader, false));
        QCOMPARE(t.received(), QByteArray("QUAR ZT SERIES  1 V2.10\rQUAR ZT SERIES  1 V2.10\r0\r"));
        QCOMPARE(t.turns(), simTurns(reader));
        QCOMPARE(t.turns(), QByteArray("><><><"));
        for (qsizetype i = 1; i < t.times.size(); ++i)
            QVERIFY2(t.times[i] >= t.times[i - 1], t.lines[i].constData());
        // Each reply comes after the command that asked for it.
        QVERIFY(t.bytes.back().micros > t.bytes.front().micros);
        QVERIFY2(t.lines[4].endsWith(" > 56 0d  \"V\\r\""), t.lines[4].constData());
    }

    // The password command in the trace is as long as the one sent, with
    // both fields "*****": neither password is in the file in any form.
    void passwordsMasked_data() {
        QTest::addColumn<bool>("collect");
        QTest::newRow("password change") << false;
        QTest::newRow("collect's unlock and lock") << true;
    }
    void passwordsMasked() {
        QFETCH(bool, collect);
        sim::ReaderState state;
        state.passwordProtected = true;
        state.password = "12345";
        state.records = {"ABCDEFGH"};
        sim::SimReader reader(state);
        quick(reader);
        Cli cli;
        const QString trace = cli.path(QStringLiteral("trace.txt"));
        QVERIFY(writeText(cli.path(QStringLiteral("pw.txt")), "12345\nqwert\n"));
        QVERIFY(QDir().mkpath(cli.path(QStringLiteral("out"))));
        const QStringList args =
            collect ? QStringList{"collect", "--password-file", cli.path("pw.txt"), "--out",
                                  cli.path("out")}
                    : QStringList{"password", "--password-file", cli.path("pw.txt")};
        const CliRun run = cli.run(args + QStringList{"--port", port(reader), "--trace", trace});
        QCOMPARE(run.exitCode, 0);
        QFile file(trace);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray text = file.readAll();
        for (const QByteArray secret : {"12345", "qwert", "31 32 33 34 35", "71 77 65 72 74"})
            QVERIFY2(!text.contains(secret), secret.constData());
        const QByteArray sent = readTrace(trace).sent();
        QByteArray masked = QByteArray::fromStdString(reader.received());
        QCOMPARE(sent.size(), masked.size());
        for (const QByteArray secret : {"12345", "qwert", "     "})
            masked.replace(QByteArray("$") + secret, "$*****");
        masked.replace("*****12345", "**********").replace("*****qwert", "**********");
        masked.replace("*****     ", "**********");
        QCOMPARE(sent, masked);
        QVERIFY(sent.contains(QByteArray("\0$**********\r", 13)));
        QVERIFY(text.contains("00 24 2a 2a 2a 2a 2a 2a 2a 2a 2a 2a 0d  \"\\0$**********\\r\""));
    }

    // Made private whatever the umask; an older file of the user's own is
    // appended to and made private.
    void filePrivate_data() {
        QTest::addColumn<bool>("existing");
        QTest::newRow("new file") << false;
        QTest::newRow("older file, group-readable") << true;
    }
    void filePrivate() {
        QFETCH(bool, existing);
        sim::SimReader reader;
        quick(reader);
        Cli cli;
        const QString trace = cli.path(QStringLiteral("trace.txt"));
        if (existing) {
            QVERIFY(writeText(trace, "older run\n"));
            QVERIFY(::chmod(QFile::encodeName(trace).constData(), 0644) == 0);
        }
        cli.setChildSetup([] { ::umask(0); });
        QCOMPARE(cli.run({"identify", "--port", port(reader), "--trace", trace}).exitCode, 0);
        struct stat st {};
        QVERIFY(::stat(QFile::encodeName(trace).constData(), &st) == 0);
        QCOMPARE(st.st_mode & 07777, mode_t(0600));
        const Trace t = readTrace(trace);
        QCOMPARE(t.lines[0] == "older run", existing);
        QCOMPARE(t.sent(), QByteArray("V\rV\rp\r"));
    }

    // A link at the trace's name is refused before the reader is contacted,
    // and what it leads to is left as it was (or not made).
    void linkRefused_data() {
        QTest::addColumn<bool>("targetExists");
        QTest::newRow("link to a file") << true;
        QTest::newRow("dangling link") << false;
    }
    void linkRefused() {
        QFETCH(bool, targetExists);
        sim::SimReader reader;
        quick(reader);
        Cli cli;
        const QString target = cli.path(QStringLiteral("target.txt"));
        const QString trace = cli.path(QStringLiteral("trace.txt"));
        if (targetExists)
            QVERIFY(writeText(target, "keep\n"));
        QVERIFY(QFile::link(target, trace));
        const CliRun run = cli.run({"identify", "--port", port(reader), "--trace", trace});
        QCOMPARE(run.exitCode, 2);
        QVERIFY2(
            run.err.contains("cannot use the trace " + trace.toUtf8() + ": it is a symbolic link"),
            run.err.constData());
        QCOMPARE(reader.received(), std::string());
        if (targetExists) {
            QFile f(target);
            QVERIFY(f.open(QIODevice::ReadOnly));
            QCOMPARE(f.readAll(), QByteArray("keep\n"));
        } else {
            QVERIFY(!QFileInfo::exists(target));
        }
    }

    // With {port}: one file per reader holding that reader's bytes alone;
    // without: one file, the reader named on every line.
    void collectPerReader_data() {
        QTest::addColumn<bool>("perPort");
        QTest::newRow("{port}: a file each") << true;
        QTest::newRow("one file, the reader on each line") << false;
    }
    void collectPerReader() {
        QFETCH(bool, perPort);
        Readers readers(2);
        Cli cli;
        QVERIFY(QDir().mkpath(cli.path(QStringLiteral("out"))));
        const QString trace =
            cli.path(perPort ? QStringLiteral("t-{port}.txt") : QStringLiteral("t.txt"));
        const CliRun run =
            cli.run(QStringList{"collect", "--out", cli.path("out"), "--trace", trace} +
                    readers.portArgs());
        QCOMPARE(run.exitCode, 0);
        if (!perPort) {
            QFile f(trace);
            QVERIFY(f.open(QIODevice::ReadOnly));
            const QList<QByteArray> lines = f.readAll().split('\n');
            for (int i = 0; i < 2; ++i) {
                QByteArray sent;
                const QByteArray name = '[' + readers.port(i).toUtf8() + "] ";
                for (const QByteArray& l : lines) {
                    const qsizetype at = l.indexOf(name);
                    if (at > 0 && l.mid(at + name.size()).startsWith("> "))
                        sent += QByteArray::fromHex(l.mid(at + name.size() + 2).split('"')[0]);
                }
                QCOMPARE(sent, QByteArray::fromStdString(readers[i].received()));
            }
            for (const QByteArray& l : lines.mid(1))
                QVERIFY2(l.isEmpty() || l.contains("] "), l.constData());
            return;
        }
        QCOMPARE(QDir(cli.path(QString())).entryList({"t-*.txt"}, QDir::Files).size(), 2);
        for (int i = 0; i < 2; ++i) {
            const QString own =
                cli.path(QStringLiteral("t-%1.txt").arg(QFileInfo(readers.port(i)).fileName()));
            const Trace t = readTrace(own);
            QVERIFY2(!t.lines.isEmpty(), qPrintable(own));
            QVERIFY(t.lines[1].endsWith(" open " + readers.port(i).toUtf8()));
            QCOMPARE(t.sent(), QByteArray::fromStdString(readers[i].received()));
            QCOMPARE(t.received(), simBytes(readers[i], false));
        }
    }

    // A trace that cannot be written is said once; the command goes on.
    void fullDiskSaidOnce() {
        if (!QFileInfo::exists(QStringLiteral("/dev/full")))
            QSKIP("no /dev/full here");
        sim::SimReader reader;
        quick(reader);
        Cli cli;
        const CliRun run = cli.run({"identify", "--port", port(reader), "--trace", "/dev/full"});
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(run.err.count("cannot write the trace /dev/full: "), 1);
        QVERIFY(run.out.contains("Identification: QUAR ZT SERIES  1 V2.10"));
        QCOMPARE(reader.received(), std::string("V\rV\rp\r"));
    }

    // Every command takes it, and an empty name is a usage error.
    void everyCommandTakesIt() {
        Cli cli;
        const CliRun ports = cli.run({"ports", "--trace", cli.path("p.txt")});
        QCOMPARE(ports.exitCode, 0);
        QVERIFY(readTrace(cli.path("p.txt")).lines.value(0).contains("trace begun"));
        const CliRun empty = cli.run({"identify", "--trace", ""});
        QCOMPARE(empty.exitCode, 2);
        QVERIFY2(empty.err.contains("--trace needs a file"), empty.err.constData());
    }
};

QTEST_GUILESS_MAIN(CliTraceTest)
#include "cli_trace_test.moc"
