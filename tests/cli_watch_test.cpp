// quar-zt-cli watch as a process against simulated readers that are put in
// and taken out of their cradles: what is collected when, the files, the
// events it reports, the pause before a failed reader is tried again, and a
// stop while a reader is collected.

#include "cli_process.h"
#include "collected_files.h"
#include "fake_device_tree.h"
#include "line_text.h"
#include "record_format.h"
#include "retry_schedule.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QRegularExpression>
#include <QSysInfo>
#include <QTest>

#include <sys/stat.h>

#include <csignal>
#include <memory>
#include <set>

using namespace std::chrono_literals;

namespace {

using testfiles::bytesOf;
using testfiles::recordsOf;
using testfiles::windowLines;

std::unique_ptr<sim::SimReader> readerWith(int reader, int records) {
    sim::ReaderState state;
    state.records = recordsOf(reader, 1, records);
    auto sim = std::make_unique<sim::SimReader>(state);
    quick(*sim);
    return sim;
}

QString portOf(const sim::SimReader& reader) {
    return QString::fromStdString(reader.portName());
}

// Identify commands the reader heard: one per poll and per collection.
int identifiesHeard(const sim::SimReader& reader) {
    const std::string got = reader.received();
    int count = 0;
    for (size_t at = got.find("V\r"); at != std::string::npos; at = got.find("V\r", at + 1))
        ++count;
    return count;
}

// Collections begun: each starts its upload with the same command.
int collectionsHeard(const sim::SimReader& reader) {
    const std::string got = reader.received();
    int count = 0;
    for (size_t at = got.find("lr\r"); at != std::string::npos; at = got.find("lr\r", at + 1))
        ++count;
    return count;
}

void writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size());
}

// A watch process and its events as they come, one JSON object a line.
class Watch {
public:
    Watch() {
        m_out = m_cli.path(QStringLiteral("out"));
        QDir().mkpath(m_out);
    }
    Cli& cli() { return m_cli; }
    QString out() const { return m_out; }
    QString path(const QString& name) const { return m_cli.path(name); }

    void start(const QStringList& options) {
        m_cli.start(QStringList{"watch", "--json", "--out", m_out} + options);
    }
    // The first event not taken yet that is `event` for `port` (any port
    // when empty); an empty object when the process ended without it.
    QJsonObject take(const QString& event, const QString& port = {}) {
        for (;;) {
            for (int i = 0; i < m_events.size(); ++i) {
                const QJsonObject& e = m_events[i];
                if (!m_taken.contains(i) && e.value(QStringLiteral("event")).toString() == event &&
                    (port.isEmpty() || e.value(QStringLiteral("port")).toString() == port)) {
                    m_taken.insert(i);
                    return e;
                }
            }
            if (!readMore()) {
                qWarning("no %s event for %s; output so far:\n%s", qPrintable(event),
                         qPrintable(port), m_all.constData());
                return {};
            }
        }
    }
    // Every event so far of `event` for `port`.
    int count(const QString& event, const QString& port = {}) const {
        int n = 0;
        for (const QJsonObject& e : m_events)
            n += e.value(QStringLiteral("event")).toString() == event &&
                 (port.isEmpty() || e.value(QStringLiteral("port")).toString() == port);
        return n;
    }
    // Reads what is there now.
    void drain() {
        m_cli.process().waitForReadyRead(0);
        parse();
    }
    CliRun finish() {
        CliRun run = m_cli.finish();
        m_buffer += run.out;
        m_all += run.out;
        parse();
        run.out = m_all;
        return run;
    }

private:
    bool readMore() {
        QProcess& p = m_cli.process();
        if (p.state() == QProcess::NotRunning && p.bytesAvailable() == 0)
            return false;
        p.waitForReadyRead(200);
        parse();
        return true;
    }
    void parse() {
        const QByteArray got = m_cli.process().readAllStandardOutput();
        m_buffer += got;
        m_all += got;
        for (qsizetype end = m_buffer.indexOf('\n'); end >= 0; end = m_buffer.indexOf('\n')) {
            const QByteArray line = m_buffer.left(end);
            m_buffer.remove(0, end + 1);
            QJsonParseError error{};
            const QJsonDocument doc = QJsonDocument::fromJson(line, &error);
            if (error.error != QJsonParseError::NoError || !doc.isObject())
                qWarning("not a JSON object: %s", line.constData());
            m_events << doc.object();
        }
    }

    Cli m_cli;
    QString m_out;
    QList<QJsonObject> m_events;
    QSet<int> m_taken;
    QByteArray m_buffer;
    QByteArray m_all;
};

// An --on-failure program in `dir`: /bin/sh running `body`; its path.
QString programIn(const QTemporaryDir& dir, const QByteArray& body) {
    const QString path = dir.filePath(QStringLiteral("tell-someone"));
    QFile f(path);
    const QByteArray text = "#!/bin/sh\n" + body;
    if (!f.open(QIODevice::WriteOnly) || f.write(text) != text.size())
        return {};
    f.close();
    f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return path;
}

// "device:inode" of a file, as JOURNAL_STREAM names standard error's.
QString deviceInode(const QString& name) {
    struct stat st {};
    if (::stat(QFile::encodeName(name).constData(), &st) != 0)
        return {};
    return QStringLiteral("%1:%2").arg(qulonglong(st.st_dev)).arg(qulonglong(st.st_ino));
}

const QRegularExpression kJsonTime(
    QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}[+-]\\d\\d:\\d\\d$"));

} // namespace

class CliWatchTest : public QObject {
    Q_OBJECT
private slots:
    // Docked: collected once, and not again while it stays in its cradle;
    // taken out and put back with new records: collected again into a new
    // file. A port that cannot be opened is said once. A stop while idle
    // ends the watch at once with the signal's code.
    void dockedTakenOutDockedAgain() {
        auto reader = readerWith(1, 3);
        Watch watch;
        const QString port = portOf(*reader);
        const QString missing = watch.path(QStringLiteral("ttyMISSING"));
        watch.start({"--interval", "1", "--clear", "--port", port, "--port", missing});
        const QJsonObject watching = watch.take(QStringLiteral("watching"));
        QCOMPARE(watching.value(QStringLiteral("interval")).toInt(), 1);
        QCOMPARE(watching.value(QStringLiteral("ports")).toArray(), QJsonArray({port, missing}));
        QVERIFY(kJsonTime.match(watching.value(QStringLiteral("time")).toString()).hasMatch());

        const QJsonObject docked = watch.take(QStringLiteral("docked"), port);
        QCOMPARE(docked.value(QStringLiteral("identification")).toString(),
                 QStringLiteral("QUAR ZT SERIES  1 V2.10"));
        const QJsonObject first = watch.take(QStringLiteral("collected"), port);
        QCOMPARE(first.value(QStringLiteral("status")).toString(), QStringLiteral("done"));
        QCOMPARE(first.value(QStringLiteral("records")).toInt(), 3);
        QVERIFY(first.value(QStringLiteral("cleared")).toBool());
        const QString firstFile = first.value(QStringLiteral("file")).toString();
        QCOMPARE(bytesOf(firstFile), windowLines(recordsOf(1, 1, 3)));
        QVERIFY(reader->state().records.empty());

        // Polled on, not collected again.
        const int heard = identifiesHeard(*reader);
        QVERIFY(reader->waitFor([heard](const std::string& got) {
            int count = 0;
            for (size_t at = got.find("V\r"); at != std::string::npos; at = got.find("V\r", at + 1))
                ++count;
            return count >= heard + 2;
        }));
        watch.drain();
        QCOMPARE(watch.count(QStringLiteral("docked"), port), 1);
        QCOMPARE(watch.count(QStringLiteral("collected"), port), 1);

        reader->setDocked(false);
        QVERIFY(!watch.take(QStringLiteral("taken-out"), port).isEmpty());
        sim::ReaderState state = reader->state();
        state.records = recordsOf(1, 4, 2);
        reader->setState(state);
        reader->setDocked(true);
        QVERIFY(!watch.take(QStringLiteral("docked"), port).isEmpty());
        const QJsonObject second = watch.take(QStringLiteral("collected"), port);
        const QString secondFile = second.value(QStringLiteral("file")).toString();
        QVERIFY(secondFile != firstFile);
        QCOMPARE(bytesOf(secondFile), windowLines(recordsOf(1, 4, 2)));
        QCOMPARE(bytesOf(firstFile), windowLines(recordsOf(1, 1, 3)));

        const QJsonObject unavailable = watch.take(QStringLiteral("unavailable"), missing);
        QVERIFY2(unavailable.value(QStringLiteral("reason")).toString().contains(missing),
                 qPrintable(unavailable.value(QStringLiteral("reason")).toString()));
        ::kill(watch.cli().pid(), SIGTERM);
        const CliRun run = watch.finish();
        QCOMPARE(run.exitCode, 128 + SIGTERM);
        QCOMPARE(watch.count(QStringLiteral("unavailable")), 1);
        QCOMPARE(watch.count(QStringLiteral("failed")), 0);
        const QJsonObject stopped = watch.take(QStringLiteral("stopped"));
        QCOMPARE(stopped.value(QStringLiteral("signal")).toInt(), SIGTERM);
        QCOMPARE(stopped.value(QStringLiteral("exit")).toInt(), 128 + SIGTERM);
        QVERIFY(portReleased(*reader));
        QVERIFY(noLockLeft(*reader));
    }

    // One reader fails on its upload twice while the other is collected;
    // still docked, it is tried again after interval x 2, then x 4, and
    // collected; its failures are also said on standard error.
    void failedReaderTriedAgainAfterAPause() {
        auto good = readerWith(1, 3);
        auto bad = readerWith(2, 3);
        sim::Fault silent;
        silent.noAnswer = true;
        bad->setFault("l", silent, 1, 2);
        Watch watch;
        watch.start({"--interval", "1", "--port", portOf(*bad), "--port", portOf(*good)});
        const QJsonObject done = watch.take(QStringLiteral("collected"), portOf(*good));
        QCOMPARE(bytesOf(done.value(QStringLiteral("file")).toString()),
                 windowLines(recordsOf(1, 1, 3)));
        for (const int pause : {2, 4}) {
            const QJsonObject failed = watch.take(QStringLiteral("failed"), portOf(*bad));
            QCOMPARE(failed.value(QStringLiteral("status")).toString(),
                     QStringLiteral("communication-error"));
            QCOMPARE(failed.value(QStringLiteral("step")).toString(), QStringLiteral("upload"));
            QCOMPARE(failed.value(QStringLiteral("exit")).toInt(), 6);
            QCOMPARE(failed.value(QStringLiteral("retryInSeconds")).toInt(), pause);
            QVERIFY(failed.value(QStringLiteral("detail")).toString().contains(portOf(*bad)));
        }
        const QJsonObject retried = watch.take(QStringLiteral("collected"), portOf(*bad));
        QCOMPARE(bytesOf(retried.value(QStringLiteral("file")).toString()),
                 windowLines(recordsOf(2, 1, 3)));
        QCOMPARE(watch.count(QStringLiteral("docked"), portOf(*bad)), 1);
        QCOMPARE(watch.count(QStringLiteral("collected"), portOf(*good)), 1);
        ::kill(watch.cli().pid(), SIGTERM);
        const CliRun run = watch.finish();
        QCOMPARE(run.exitCode, 128 + SIGTERM);
        // Both failures, for a person, whatever reads standard output.
        QCOMPARE(run.err.count(QByteArray("  " + portOf(*bad).toUtf8() + "  ")), 2);
    }

    // With --all the folder of stable names is read every round: a link
    // that appears is taken in and its reader collected, one that goes is
    // dropped; a built-in port's link is never taken.
    void adaptersComeAndGo() {
        auto reader = readerWith(1, 2);
        auto builtIn = readerWith(2, 2); // behind a built-in port, as far as the utility can tell
        FakeDeviceTree tree;
        QVERIFY(tree.addBuiltIn(portOf(*builtIn)));
        Watch watch;
        const QString links = watch.path(QStringLiteral("by-id"));
        QVERIFY(QDir().mkpath(links));
        QVERIFY(QFile::link(portOf(*builtIn), links + QStringLiteral("/pci-builtin-port0")));
        watch.cli().setChildSetup(tree.asSystemTtyClass());
        watch.start({"--interval", "1", "--all", "--by-id", links});
        const QJsonObject watching = watch.take(QStringLiteral("watching"));
        if (watching.isEmpty() && watch.finish().exitCode == 77)
            QSKIP("no mount namespace of its own for the program here");
        QCOMPARE(watching.value(QStringLiteral("folder")).toString(), links);
        const QString adapter = links + QStringLiteral("/usb-SIM_A-if00-port0");
        QVERIFY(QFile::link(portOf(*reader), adapter));
        const QJsonObject added = watch.take(QStringLiteral("adapter-added"));
        QCOMPARE(added.value(QStringLiteral("port")).toString(), adapter);
        QCOMPARE(added.value(QStringLiteral("label")).toString(),
                 QStringLiteral("usb-SIM_A-if00-port0"));
        const QJsonObject collected = watch.take(QStringLiteral("collected"), adapter);
        QCOMPARE(bytesOf(collected.value(QStringLiteral("file")).toString()),
                 windowLines(recordsOf(1, 1, 2)));
        QVERIFY(QFile::remove(adapter));
        QVERIFY(!watch.take(QStringLiteral("adapter-removed"), adapter).isEmpty());
        // Back in, it is a new adapter: collected again.
        QVERIFY(QFile::link(portOf(*reader), adapter));
        QVERIFY(!watch.take(QStringLiteral("adapter-added"), adapter).isEmpty());
        QVERIFY(!watch.take(QStringLiteral("collected"), adapter).isEmpty());
        ::kill(watch.cli().pid(), SIGTERM);
        QCOMPARE(watch.finish().exitCode, 128 + SIGTERM);
        QCOMPARE(watch.count(QStringLiteral("adapter-added")), 2);
        QCOMPARE(watch.count(QStringLiteral("taken-out")), 0);
    }

    // A stop mid-collection ends it as collect's stop does: the protected
    // reader is locked again, the partial file kept, the exit the signal's.
    void stopWhileCollecting() {
        sim::ReaderState state;
        state.records = recordsOf(1, 1, 200);
        state.passwordProtected = true;
        state.password = "12345";
        sim::SimReader reader(state); // paced: the upload takes a while
        Watch watch;
        QFile pw(watch.path(QStringLiteral("pw.txt")));
        QVERIFY(pw.open(QIODevice::WriteOnly) && pw.write("12345\n") == 6);
        pw.close();
        watch.start({"--password-file", pw.fileName(), "--port", portOf(reader)});
        QVERIFY(reader.waitFor([](const std::string& got) {
            return got.find("l\rl\rl\rl\rl\r") != std::string::npos;
        }));
        QVERIFY(!reader.state().passwordProtected);
        ::kill(watch.cli().pid(), SIGTERM);
        const CliRun run = watch.finish();
        QCOMPARE(run.exitCode, 128 + SIGTERM);
        const QJsonObject failed = watch.take(QStringLiteral("failed"), portOf(reader));
        QCOMPARE(failed.value(QStringLiteral("status")).toString(), QStringLiteral("cancelled"));
        QVERIFY(failed.value(QStringLiteral("relocked")).toBool());
        QVERIFY(failed.value(QStringLiteral("retryInSeconds")).isNull());
        QVERIFY(
            failed.value(QStringLiteral("file")).toString().endsWith(QLatin1String(".partial")));
        QCOMPARE(watch.take(QStringLiteral("stopped")).value(QStringLiteral("exit")).toInt(),
                 128 + SIGTERM);
        QVERIFY(reader.state().passwordProtected);
        QVERIFY(framesOf(reader).endsWith(QLatin1String("\\0$     12345\\r p\\r")));
        QVERIFY(portReleased(reader));
        QVERIFY(noLockLeft(reader));
    }

    // Standard output gone while a reader is collected: the collection
    // goes to its end (the reader cleared, the file whole), nothing new
    // starts, and the exit says that the report was lost.
    void outputGoneMidCollection() {
        sim::ReaderState state;
        state.records = recordsOf(1, 1, 60);
        sim::SimReader reader(state); // paced: the upload takes a while
        Cli cli;
        const QString out = cli.path(QStringLiteral("out"));
        QVERIFY(QDir().mkpath(out));
        // The reader of its output goes away after the docked event.
        cli.startProgram(QStringLiteral("/bin/sh"),
                         {QStringLiteral("-c"),
                          QStringLiteral("{ \"$0\" \"$@\"; echo \"exit $?\" >&2; } | head -n 3"),
                          QStringLiteral(QUAR_ZT_CLI), "watch", "--interval", "1", "--clear",
                          "--out", out, "--port", portOf(reader)},
                         {});
        const CliRun run = cli.finish();
        QCOMPARE(run.out.count('\n'), 3);
        QVERIFY2(run.out.contains("  docked  "), run.out.constData());
        QVERIFY2(run.err.contains("quar-zt-cli: cannot write to standard output: "),
                 run.err.constData());
        QVERIFY2(run.err.endsWith("exit 7\n"), run.err.constData());
        QVERIFY(reader.state().records.empty());
        const QStringList files = QDir(out).entryList(QDir::Files);
        QCOMPARE(files.size(), 1);
        QCOMPARE(bytesOf(out + QLatin1Char('/') + files[0]), windowLines(recordsOf(1, 1, 60)));
        QVERIFY(portReleased(reader));
    }

    // A reader swapped for another within one polling period: another
    // identification is a new docking; with --clear a cleared reader that
    // holds records again is one too. Both collected into a file of their own.
    void swapInTheCradle_data() {
        QTest::addColumn<bool>("clear");
        QTest::addColumn<QString>("identification"); // of the reader put in
        QTest::newRow("another identification")
            << false << QStringLiteral("QUAR ZT SERIES  1 V2.20");
        QTest::newRow("cleared, same identification")
            << true << QStringLiteral("QUAR ZT SERIES  1 V2.10");
    }
    void swapInTheCradle() {
        QFETCH(bool, clear);
        QFETCH(QString, identification);
        auto reader = readerWith(1, 3);
        const QString port = portOf(*reader);
        Watch watch;
        watch.start(QStringList{"--interval", "1", "--port", port} +
                    (clear ? QStringList{"--clear"} : QStringList()));
        const QString first =
            watch.take(QStringLiteral("collected"), port).value(QStringLiteral("file")).toString();
        sim::ReaderState other = reader->state();
        other.identification = identification.toStdString();
        other.records = recordsOf(2, 1, 2);
        reader->setState(other);
        QCOMPARE(watch.take(QStringLiteral("docked"), port)
                     .value(QStringLiteral("identification"))
                     .toString(),
                 QStringLiteral("QUAR ZT SERIES  1 V2.10"));
        QCOMPARE(watch.take(QStringLiteral("docked"), port)
                     .value(QStringLiteral("identification"))
                     .toString(),
                 identification);
        const QJsonObject second = watch.take(QStringLiteral("collected"), port);
        QCOMPARE(bytesOf(second.value(QStringLiteral("file")).toString()),
                 windowLines(recordsOf(2, 1, 2)));
        QCOMPARE(bytesOf(first), windowLines(recordsOf(1, 1, 3)));
        ::kill(watch.cli().pid(), SIGTERM);
        QCOMPARE(watch.finish().exitCode, 128 + SIGTERM);
        QCOMPARE(watch.count(QStringLiteral("taken-out")), clear ? 0 : 1);
        QCOMPARE(watch.count(QStringLiteral("collected")), 2);
    }

    // One poll answer lost is no undocking: the reader is not collected
    // again, and nothing is said of it.
    void lostPollAnswerKeepsTheDocking() {
        auto reader = readerWith(1, 3);
        const QString port = portOf(*reader);
        Watch watch;
        watch.start({"--interval", "1", "--port", port});
        QVERIFY(!watch.take(QStringLiteral("collected"), port).isEmpty());
        const int heard = identifiesHeard(*reader);
        sim::Fault silent;
        silent.noAnswer = true;
        reader->setFault("V", silent, 0, 1);
        // The lost answer, then two answered polls.
        QVERIFY(reader->waitFor([&reader, heard](const std::string&) {
            return identifiesHeard(*reader) >= heard + 3;
        }));
        watch.drain();
        ::kill(watch.cli().pid(), SIGTERM);
        QCOMPARE(watch.finish().exitCode, 128 + SIGTERM);
        QCOMPARE(watch.count(QStringLiteral("taken-out")), 0);
        QCOMPARE(watch.count(QStringLiteral("docked")), 1);
        QCOMPARE(watch.count(QStringLiteral("collected")), 1);
        QCOMPARE(collectionsHeard(*reader), 1);
    }

    // A protected reader lifted out during its upload is left unlocked:
    // said so, and at its next docking it gets its password back before it
    // is collected, protected, done.
    // unplugged: the adapter itself is gone long enough to be let go, and
    // comes back: the password is still owed to that reader.
    void readerLeftUnlockedIsLockedAgain_data() {
        QTest::addColumn<bool>("unplugged");
        QTest::newRow("taken out of its cradle") << false;
        QTest::newRow("its adapter unplugged and back") << true;
    }
    void readerLeftUnlockedIsLockedAgain() {
        QFETCH(bool, unplugged);
        sim::ReaderState state;
        state.records = recordsOf(1, 1, 60);
        state.passwordProtected = true;
        state.password = "12345";
        sim::SimReader reader(state); // paced: the upload takes a while
        Watch watch;
        const QString pw = watch.path(QStringLiteral("pw.txt"));
        writeFile(pw, "12345\n");
        QString port = portOf(reader);
        QStringList args{"--interval", "1", "--password-file", pw};
        const QString links = watch.path(QStringLiteral("by-id"));
        if (unplugged) {
            QVERIFY(QDir().mkpath(links));
            const QString adapter = links + QStringLiteral("/usb-SIM_A-if00-port0");
            QVERIFY(QFile::link(port, adapter));
            port = adapter;
            args << "--all"
                 << "--by-id" << links;
        } else {
            args << "--port" << port;
        }
        watch.start(args);
        QVERIFY(reader.waitFor([](const std::string& got) {
            return got.find("l\rl\rl\rl\rl\r") != std::string::npos;
        }));
        reader.setDocked(false);
        const QJsonObject failed = watch.take(QStringLiteral("failed"), port);
        QVERIFY(!failed.value(QStringLiteral("relocked")).toBool(true));
        QVERIFY2(failed.value(QStringLiteral("detail")).toString().contains(QStringLiteral("lock")),
                 qPrintable(failed.value(QStringLiteral("detail")).toString()));
        QVERIFY(!watch.take(QStringLiteral("taken-out"), port).isEmpty());
        QVERIFY(!reader.state().passwordProtected);
        if (unplugged) {
            QVERIFY(QFile::remove(port));
            QVERIFY(!watch.take(QStringLiteral("adapter-removed"), port).isEmpty());
            QVERIFY(QFile::link(portOf(reader), port));
            QVERIFY(!watch.take(QStringLiteral("adapter-added"), port).isEmpty());
        }
        reader.setDocked(true);
        QVERIFY(!watch.take(QStringLiteral("docked"), port).isEmpty());
        QVERIFY(!watch.take(QStringLiteral("relocked"), port).isEmpty());
        const QJsonObject collected = watch.take(QStringLiteral("collected"), port);
        QCOMPARE(collected.value(QStringLiteral("status")).toString(), QStringLiteral("done"));
        QVERIFY(collected.value(QStringLiteral("relocked")).toBool());
        QCOMPARE(bytesOf(collected.value(QStringLiteral("file")).toString()),
                 windowLines(recordsOf(1, 1, 60)));
        ::kill(watch.cli().pid(), SIGTERM);
        QCOMPARE(watch.finish().exitCode, 128 + SIGTERM);
        QVERIFY(reader.state().passwordProtected);
        QCOMPARE(reader.state().password, std::string("12345"));
        QVERIFY(portReleased(reader));
    }

    // The password file is read for each collection: a password changed
    // on the reader and in the file needs no restart.
    void changedPasswordFileIsRead() {
        sim::ReaderState state;
        state.records = recordsOf(1, 1, 2);
        state.passwordProtected = true;
        state.password = "12345";
        sim::SimReader reader(state);
        quick(reader);
        Watch watch;
        const QString pw = watch.path(QStringLiteral("pw.txt"));
        writeFile(pw, "12345\n");
        const QString port = portOf(reader);
        watch.start({"--interval", "1", "--password-file", pw, "--port", port});
        QVERIFY(!watch.take(QStringLiteral("collected"), port).isEmpty());
        reader.setDocked(false);
        QVERIFY(!watch.take(QStringLiteral("taken-out"), port).isEmpty());
        sim::ReaderState changed = reader.state();
        changed.password = "54321";
        changed.records = recordsOf(1, 3, 2);
        reader.setState(changed);
        writeFile(pw, "54321\n");
        reader.setDocked(true);
        const QJsonObject second = watch.take(QStringLiteral("collected"), port);
        QCOMPARE(second.value(QStringLiteral("status")).toString(), QStringLiteral("done"));
        QCOMPARE(bytesOf(second.value(QStringLiteral("file")).toString()),
                 windowLines(recordsOf(1, 3, 2)));
        ::kill(watch.cli().pid(), SIGTERM);
        QCOMPARE(watch.finish().exitCode, 128 + SIGTERM);
        QCOMPARE(watch.count(QStringLiteral("failed")), 0);
        QCOMPARE(reader.state().password, std::string("54321"));
    }

    // A failing docked reader is not asked again before its pause is
    // over: between its failures the polls only ask who is there.
    void failingReaderWaitsItsPause() {
        auto bad = readerWith(1, 3);
        sim::Fault silent;
        silent.noAnswer = true;
        bad->setFault("l", silent);
        Watch watch;
        watch.start({"--interval", "1", "--port", portOf(*bad)});
        for (const int pause : {2, 4, 8})
            QCOMPARE(watch.take(QStringLiteral("failed"), portOf(*bad))
                         .value(QStringLiteral("retryInSeconds"))
                         .toInt(),
                     pause);
        ::kill(watch.cli().pid(), SIGTERM);
        QCOMPARE(watch.finish().exitCode, 128 + SIGTERM);
        // Every identify is a poll's or a collection's, and each collection
        // follows a poll. Polls at 1 s: at least one in the 2 s pause and
        // three in the 4 s one only ask who is there (two spared for a slow
        // machine); none when every poll collects.
        const int collections = collectionsHeard(*bad);
        QCOMPARE(collections, 3);
        const int askingOnly = identifiesHeard(*bad) - 2 * collections;
        QVERIFY2(askingOnly >= 2, qPrintable(QString::number(askingOnly)));
    }

    // The ports are asked at most once an interval: counted over the run,
    // against the time it took.
    void pollsKeepTheInterval() {
        auto reader = readerWith(1, 0);
        Watch watch;
        QElapsedTimer took;
        took.start();
        watch.start({"--interval", "1", "--port", portOf(*reader)});
        // One identify is the collection's; the others are polls.
        QVERIFY(reader->waitFor(
            [&reader](const std::string&) { return identifiesHeard(*reader) >= 5; }));
        const int polls = identifiesHeard(*reader) - collectionsHeard(*reader);
        const qint64 seconds = took.elapsed() / 1000;
        QVERIFY2(polls <= seconds + 2,
                 qPrintable(QStringLiteral("%1 polls in %2 ms").arg(polls).arg(took.elapsed())));
        ::kill(watch.cli().pid(), SIGTERM);
        QCOMPARE(watch.finish().exitCode, 128 + SIGTERM);
        QCOMPARE(watch.count(QStringLiteral("collected")), 1);
    }

    // --once: one round and out. Exit 0 when every collection made was done
    // or none was needed; else the highest; an empty cradle is no failure.
    void once_data() {
        // "docked", "absent", "hang-up", "missing", "cut-short" (its identification),
        // "protected" (no password given)
        QTest::addColumn<QStringList>("readers");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<int>("collected");
        QTest::newRow("docked") << QStringList{"docked", "docked"} << 0 << 2;
        QTest::newRow("empty cradle") << QStringList{"absent"} << 0 << 0;
        QTest::newRow("no port") << QStringList{"missing", "docked"} << 0 << 1;
        QTest::newRow("one fails") << QStringList{"docked", "hang-up", "absent"} << 6 << 1;
        // Bytes without a whole identification are a reader, failing.
        QTest::newRow("cut short") << QStringList{"cut-short", "docked"} << 6 << 1;
        // The highest code, not the last: the cut-short poll fails first.
        QTest::newRow("highest, not last") << QStringList{"cut-short", "protected"} << 6 << 0;
    }
    void once() {
        QFETCH(QStringList, readers);
        QFETCH(int, exitCode);
        QFETCH(int, collected);
        std::vector<std::unique_ptr<sim::SimReader>> sims;
        Watch watch;
        QStringList args{"--once"};
        for (int i = 0; i < readers.size(); ++i) {
            sims.push_back(readerWith(i + 1, 2));
            if (readers[i] == QLatin1String("absent"))
                sims.back()->setDocked(false);
            if (readers[i] == QLatin1String("cut-short")) {
                sim::Fault cut;
                cut.cutAfter = 8;
                sims.back()->setFault("V", cut);
            }
            if (readers[i] == QLatin1String("protected")) {
                sim::ReaderState locked = sims.back()->state();
                locked.passwordProtected = true;
                locked.password = "12345";
                sims.back()->setState(locked);
                // Slow to say who it is, so that it fails after the one cut short.
                sim::Fault slow;
                slow.gapBefore = 4;
                slow.gap = 90ms;
                sims.back()->setFault("V", slow);
            }
            if (readers[i] == QLatin1String("hang-up")) {
                sim::Fault hangUp;
                hangUp.hangUp = true;
                sims.back()->setFault("l", hangUp, 1, 1);
            }
            args << "--port"
                 << (readers[i] == QLatin1String("missing")
                         ? watch.path(QStringLiteral("ttyMISSING"))
                         : portOf(*sims.back()));
        }
        watch.start(args);
        const CliRun run = watch.finish();
        QCOMPARE(run.exitCode, exitCode);
        QCOMPARE(watch.count(QStringLiteral("collected")), collected);
        QCOMPARE(watch.count(QStringLiteral("failed")),
                 readers.count(QStringLiteral("hang-up")) +
                     readers.count(QStringLiteral("cut-short")) +
                     readers.count(QStringLiteral("protected")));
        QCOMPARE(watch.count(QStringLiteral("unavailable")),
                 readers.count(QStringLiteral("missing")));
        QCOMPARE(watch.count(QStringLiteral("taken-out")), 0);
        const QJsonObject stopped = watch.take(QStringLiteral("stopped"));
        QVERIFY(stopped.value(QStringLiteral("signal")).isNull());
        QCOMPARE(stopped.value(QStringLiteral("exit")).toInt(), exitCode);
        if (readers.contains(QStringLiteral("hang-up")))
            QVERIFY(watch.take(QStringLiteral("failed"))
                        .value(QStringLiteral("retryInSeconds"))
                        .isNull());
    }

    // Without --json: a line per event with the local time and its offset;
    // a name from outside is shown escaped; a failure's words on standard
    // error too.
    void textLines() {
        auto good = readerWith(1, 2);
        auto bad = readerWith(2, 2);
        sim::Fault hangUp;
        hangUp.hangUp = true;
        bad->setFault("l", hangUp, 1, 1);
        Cli cli;
        const QString links = cli.path(QStringLiteral("by-id"));
        const QString out = cli.path(QStringLiteral("out"));
        QVERIFY(QDir().mkpath(links) && QDir().mkpath(out));
        QVERIFY(QFile::link(portOf(*good), links + QStringLiteral("/usb-A\x1b[2J")));
        QVERIFY(QFile::link(portOf(*bad), links + QStringLiteral("/usb-B")));
        const CliRun run = cli.run(
            {"watch", "--once", "--out", out, "--all", "--by-id", links, "--name", "{reader}.txt"});
        QCOMPARE(run.exitCode, 6);
        QVERIFY2(!run.out.contains('\x1b'), run.out.constData());
        const QStringList lines =
            QString::fromUtf8(run.out).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        const QRegularExpression stamped(
            QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d [+-]\\d{4}  ([a-z-]+)  "));
        QStringList events;
        for (const QString& line : lines) {
            const QRegularExpressionMatch m = stamped.match(line);
            QVERIFY2(m.hasMatch(), qPrintable(line));
            events << m.captured(1);
        }
        QCOMPARE(events.first(), QStringLiteral("watching"));
        QCOMPARE(events.last(), QStringLiteral("stopped"));
        QCOMPARE(events.count(QStringLiteral("docked")), 2);
        const QString escaped = QStringLiteral("usb-A\\x1b[2J");
        QVERIFY2(run.out.contains(QStringLiteral("collected  %1  %2/%1  done  2 records  %3/%4")
                                      .arg(escaped, links, out, QStringLiteral("usb-A_[2J.txt"))
                                      .toUtf8()),
                 run.out.constData());
        QVERIFY2(run.out.contains(QStringLiteral("failed  usb-B  %1/usb-B  communication-error at "
                                                 "upload  1 records  ")
                                      .arg(links)
                                      .toUtf8()),
                 run.out.constData());
        QVERIFY2(run.out.contains("  no next try (--once)\n"), run.out.constData());
        QVERIFY2(run.out.contains("stopped  round done  exit 6\n"), run.out.constData());
        QVERIFY2(run.err.startsWith(
                     QStringLiteral("usb-B  %1/usb-B  communication-error at upload: Error ")
                         .arg(links)
                         .toUtf8()),
                 run.err.constData());
    }

    // --on-failure: the program gets one JSON object per thing to tell,
    // once for a streak of failures (not at each retry), once when a port
    // becomes unavailable (not at each poll), and once when the failing
    // reader is next collected; each run's end is in the report.
    void onFailureTellsEachStreakOnce() {
        auto bad = readerWith(2, 3);
        sim::Fault silent;
        silent.noAnswer = true;
        bad->setFault("l", silent, 1, 2);
        Watch watch;
        QTemporaryDir events;
        const QString program =
            programIn(events, "f=$(mktemp '" + QFile::encodeName(events.path()) +
                                  "/event.XXXXXX') || exit 9\ncat > \"$f\"\n");
        QVERIFY(!program.isEmpty());
        const QString port = portOf(*bad);
        const QString missing = watch.path(QStringLiteral("ttyMISSING"));
        watch.start(
            {"--interval", "1", "--port", port, "--port", missing, "--on-failure", program});
        QCOMPARE(watch.take(QStringLiteral("watching")).value(QStringLiteral("onFailure")),
                 QJsonValue(program));
        for (const char* kind : {"unavailable", "failed", "collected"}) {
            const QJsonObject ended = watch.take(QStringLiteral("on-failure"));
            QCOMPARE(ended.value(QStringLiteral("ended")).toString(), QStringLiteral("exited"));
            QCOMPARE(ended.value(QStringLiteral("exit")).toInt(), 0);
            QCOMPARE(ended.value(QStringLiteral("program")).toString(), program);
            QCOMPARE(ended.value(QStringLiteral("kind")).toString(), QLatin1String(kind));
        }
        // Polled on past the collection: the missing port is not told again.
        const int heard = identifiesHeard(*bad);
        QVERIFY(bad->waitFor([heard](const std::string& got) {
            int count = 0;
            for (size_t at = got.find("V\r"); at != std::string::npos; at = got.find("V\r", at + 1))
                ++count;
            return count >= heard + 2;
        }));
        ::kill(watch.cli().pid(), SIGTERM);
        const CliRun run = watch.finish();
        QCOMPARE(run.exitCode, 128 + SIGTERM);
        QCOMPARE(watch.count(QStringLiteral("failed"), port), 2);
        QCOMPARE(watch.count(QStringLiteral("on-failure")), 3);
        QVERIFY2(!run.err.contains("--on-failure"), run.err.constData());

        QMap<QString, QJsonObject> told;
        const QStringList files = QDir(events.path()).entryList({"event.*"}, QDir::Files);
        QCOMPARE(files.size(), 3);
        for (const QString& name : files) {
            const QByteArray text = bytesOf(events.filePath(name));
            QCOMPARE(text.count('\n'), 1);
            QVERIFY(text.endsWith('\n'));
            const QJsonObject o = jsonOf(text);
            QVERIFY2(kJsonTime.match(o.value(QStringLiteral("time")).toString()).hasMatch(),
                     text.constData());
            QCOMPARE(o.value(QStringLiteral("host")).toString(), QSysInfo::machineHostName());
            told.insert(o.value(QStringLiteral("event")).toString(), o);
        }
        QCOMPARE(told.keys(), QStringList({"collected", "failed", "unavailable"}));

        const QJsonObject failed = told.value(QStringLiteral("failed"));
        QCOMPARE(failed.value(QStringLiteral("port")).toString(), port);
        QCOMPARE(failed.value(QStringLiteral("label")).toString(), QFileInfo(port).fileName());
        QCOMPARE(failed.value(QStringLiteral("identification")).toString(),
                 QStringLiteral("QUAR ZT SERIES  1 V2.10"));
        QCOMPARE(failed.value(QStringLiteral("status")).toString(),
                 QStringLiteral("communication-error"));
        QCOMPARE(failed.value(QStringLiteral("step")).toString(), QStringLiteral("upload"));
        QCOMPARE(failed.value(QStringLiteral("exit")).toInt(), 6);
        QCOMPARE(failed.value(QStringLiteral("retryInSeconds")).toInt(), 2);
        QVERIFY(!failed.value(QStringLiteral("message")).toString().isEmpty());
        QVERIFY(failed.value(QStringLiteral("detail")).toString().contains(port));
        QCOMPARE(failed.value(QStringLiteral("since")), failed.value(QStringLiteral("time")));

        const QJsonObject unavailable = told.value(QStringLiteral("unavailable"));
        QCOMPARE(unavailable.value(QStringLiteral("port")).toString(), missing);
        QCOMPARE(unavailable.value(QStringLiteral("label")).toString(),
                 QStringLiteral("ttyMISSING"));
        QVERIFY(unavailable.value(QStringLiteral("identification")).isNull());
        QCOMPARE(unavailable.value(QStringLiteral("status")).toString(),
                 QStringLiteral("cannot-open"));
        QCOMPARE(unavailable.value(QStringLiteral("step")).toString(), QStringLiteral("open"));
        QCOMPARE(unavailable.value(QStringLiteral("exit")).toInt(), 3);
        QVERIFY(!unavailable.value(QStringLiteral("message")).toString().isEmpty());
        QVERIFY(unavailable.value(QStringLiteral("detail")).toString().contains(missing));

        // The recovery names the streak it ends.
        const QJsonObject collected = told.value(QStringLiteral("collected"));
        QCOMPARE(collected.value(QStringLiteral("port")).toString(), port);
        QCOMPARE(collected.value(QStringLiteral("status")).toString(), QStringLiteral("done"));
        QCOMPARE(collected.value(QStringLiteral("records")).toInt(), 3);
        QCOMPARE(collected.value(QStringLiteral("since")), failed.value(QStringLiteral("since")));
        QCOMPARE(bytesOf(collected.value(QStringLiteral("file")).toString()),
                 windowLines(recordsOf(2, 1, 3)));
    }

    // A program that hangs, fails or cannot be started holds nothing up:
    // the failed reader is retried and collected meanwhile; how it ended is
    // in the report and, for a person, on standard error.
    void onFailureProgramHoldsNothingUp_data() {
        QTest::addColumn<QByteArray>("script"); // after its first line
        QTest::addColumn<QString>("ended");
        QTest::addColumn<QString>("said"); // on standard error
        QTest::newRow("hangs") << QByteArray("cat >/dev/null\nexec sleep 600\n") << "stopped"
                               << "(failed): killed: the watch stopped";
        QTest::newRow("exit 3") << QByteArray("cat >/dev/null\nexit 3\n") << "exited"
                                << "(failed): exit 3";
        QTest::newRow("cannot be started") << QByteArray() << "not-started"
                                           << "(failed): could not be started: ";
    }
    void onFailureProgramHoldsNothingUp() {
        QFETCH(QByteArray, script);
        QFETCH(QString, ended);
        QFETCH(QString, said);
        auto bad = readerWith(2, 3);
        sim::Fault silent;
        silent.noAnswer = true;
        bad->setFault("l", silent, 1, 1);
        Watch watch;
        QTemporaryDir dir;
        QString program = programIn(dir, script);
        QVERIFY(!program.isEmpty());
        // Passes the check at start, and then its interpreter is gone.
        if (script.isEmpty()) {
            QFile f(program);
            QVERIFY(f.open(QIODevice::WriteOnly) && f.write("#!/nonexistent/sh\n") == 18);
        }
        watch.start({"--interval", "1", "--port", portOf(*bad), "--on-failure", program});
        QVERIFY(!watch.take(QStringLiteral("failed"), portOf(*bad)).isEmpty());
        QVERIFY(!watch.take(QStringLiteral("collected"), portOf(*bad)).isEmpty());
        ::kill(watch.cli().pid(), SIGTERM);
        const CliRun run = watch.finish();
        QCOMPARE(run.exitCode, 128 + SIGTERM);
        const QJsonObject end = watch.take(QStringLiteral("on-failure"));
        QCOMPARE(end.value(QStringLiteral("kind")).toString(), QStringLiteral("failed"));
        QCOMPARE(end.value(QStringLiteral("ended")).toString(), ended);
        QVERIFY2(
            run.err.contains(QStringLiteral("  --on-failure %1 %2").arg(program, said).toUtf8()),
            run.err.constData());
        QCOMPARE(watch.take(QStringLiteral("stopped")).value(QStringLiteral("exit")).toInt(),
                 128 + SIGTERM);
        QVERIFY(portReleased(*bad));
    }

    // A port that cannot be opened reaches the journal's errors: one line
    // on standard error marked "<3>" when it starts, not at every poll.
    void unavailableOnStandardError() {
        auto good = readerWith(1, 2);
        Watch watch;
        const QString missing = watch.path(QStringLiteral("ttyMISSING"));
        const QString errFile = watch.path(QStringLiteral("stderr.txt"));
        {
            QFile f(errFile);
            QVERIFY(f.open(QIODevice::WriteOnly));
        }
        QProcessEnvironment env = watch.cli().process().processEnvironment();
        env.insert(QStringLiteral("JOURNAL_STREAM"), deviceInode(errFile));
        watch.cli().process().setProcessEnvironment(env);
        watch.cli().process().setStandardErrorFile(errFile);
        watch.start({"--interval", "1", "--port", missing, "--port", portOf(*good)});
        QVERIFY(!watch.take(QStringLiteral("collected"), portOf(*good)).isEmpty());
        const int heard = identifiesHeard(*good);
        QVERIFY(good->waitFor([heard](const std::string& got) {
            int count = 0;
            for (size_t at = got.find("V\r"); at != std::string::npos; at = got.find("V\r", at + 1))
                ++count;
            return count >= heard + 3;
        }));
        ::kill(watch.cli().pid(), SIGTERM);
        QCOMPARE(watch.finish().exitCode, 128 + SIGTERM);
        const QByteArray err = bytesOf(errFile);
        QCOMPARE(err.count('\n'), 1);
        QVERIFY2(err.startsWith(QStringLiteral("<3>ttyMISSING  %1  unavailable: Device: %1; ")
                                    .arg(missing)
                                    .toUtf8()),
                 err.constData());
        QCOMPARE(watch.count(QStringLiteral("unavailable")), 1);
    }

    // A program that cannot be run is a usage error said at the start,
    // before any port is opened.
    void onFailureProgramRefused_data() {
        QTest::addColumn<QString>("program"); // DIR: a scratch folder
        QTest::addColumn<QString>("message");
        QTest::newRow("missing") << "DIR/gone"
                                 << "--on-failure: DIR/gone does not exist";
        QTest::newRow("relative") << "./tell-someone"
                                  << "--on-failure takes an absolute path or a program's name on "
                                     "PATH, not ./tell-someone";
        QTest::newRow("not on PATH") << "quar-zt-no-such-mailer"
                                     << "--on-failure: no program quar-zt-no-such-mailer on PATH";
        QTest::newRow("a folder") << "DIR"
                                  << "--on-failure: DIR is not a program's file";
        QTest::newRow("not executable")
            << "DIR/plain"
            << "--on-failure: DIR/plain may not be run (no execute permission)";
        QTest::newRow("a name with a control character")
            << "mail\x1b[2J"
            << "--on-failure: no program mail\\x1b[2J on PATH";
    }
    void onFailureProgramRefused() {
        QFETCH(QString, program);
        QFETCH(QString, message);
        auto reader = readerWith(1, 2);
        Watch watch;
        QTemporaryDir dir;
        QFile plain(dir.filePath(QStringLiteral("plain")));
        QVERIFY(plain.open(QIODevice::WriteOnly));
        plain.close();
        program.replace(QStringLiteral("DIR"), dir.path());
        message.replace(QStringLiteral("DIR"), dir.path());
        watch.start({"--once", "--port", portOf(*reader), "--on-failure", program});
        const CliRun run = watch.finish();
        QCOMPARE(run.exitCode, 2);
        const QJsonObject o = jsonOf(run.out);
        QCOMPARE(o.value(QStringLiteral("status")).toString(), QStringLiteral("usage"));
        QCOMPARE(o.value(QStringLiteral("message")).toString(), message);
        QVERIFY(reader->received().empty());
        QVERIFY(QDir(watch.out()).isEmpty());
    }

    void usageErrors_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("message");
        const QString interval =
            QStringLiteral("--interval takes a whole number of seconds, from 1 to 86400");
        for (const char* bad : {"0", "-1", "1.5", "5s", "", "86401"})
            QTest::newRow(bad) << QStringList{"watch", "--out",      ".", "--port",
                                              "/x",    "--interval", bad}
                               << interval;
        QTest::newRow("no out") << QStringList{"watch", "--port", "/x"}
                                << QStringLiteral("watch needs --out FOLDER or --into DATABASE");
        QTest::newRow("no reader") << QStringList{"watch", "--out", "."}
                                   << QStringLiteral("watch needs --port, --reader or --all");
        const QStringList watch{"watch", "--out", ".", "--port", "/x", "--on-failure"};
        QTest::newRow("--on-failure to collect")
            << QStringList{"collect", "--out", ".", "--port", "/x", "--on-failure", "/bin/true"}
            << QStringLiteral("--on-failure does not apply to collect");
        QTest::newRow("--on-failure empty")
            << (watch + QStringList{""}) << QStringLiteral("--on-failure needs a program");
        QTest::newRow("--once to collect")
            << QStringList{"collect", "--out", ".", "--port", "/x", "--once"}
            << QStringLiteral("--once does not apply to collect");
    }
    void usageErrors() {
        QFETCH(QStringList, args);
        QFETCH(QString, message);
        Cli cli;
        const CliRun run = cli.run(args + QStringList{"--json"});
        QCOMPARE(run.exitCode, 2);
        const QJsonObject o = jsonOf(run.out);
        QCOMPARE(o.value(QStringLiteral("status")).toString(), QStringLiteral("usage"));
        QCOMPARE(o.value(QStringLiteral("message")).toString(), message);
        const CliRun text = cli.run(args);
        QCOMPARE(text.exitCode, 2);
        QCOMPARE(QString::fromUtf8(text.err),
                 QStringLiteral("quar-zt-cli: %1\nTry 'quar-zt-cli --help'.\n").arg(message));
    }

    // Nobody watches a watch: with --json its refusal goes to standard error
    // (and the system's log) beside the object, as collect's does.
    void jsonUsageErrorOnStandardError_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("message");
        QTest::newRow("watch, its options")
            << QStringList{"watch", "--port", "/x"}
            << QStringLiteral("watch needs --out FOLDER or --into DATABASE");
        QTest::newRow("watch, before contact")
            << QStringList{"watch",
                           "--out",
                           ".",
                           "--port",
                           "/x",
                           "--on-failure",
                           "quar-zt-no-such-mailer"}
            << QStringLiteral("--on-failure: no program quar-zt-no-such-mailer on PATH");
        QTest::newRow("collect, as ever")
            << QStringList{"collect", "--port", "/x"}
            << QStringLiteral("collect needs --out FOLDER or --into DATABASE");
    }
    void jsonUsageErrorOnStandardError() {
        QFETCH(QStringList, args);
        QFETCH(QString, message);
        Cli cli;
        const CliRun run = cli.run(args + QStringList{"--json"});
        QCOMPARE(run.exitCode, 2);
        QCOMPARE(jsonOf(run.out).value(QStringLiteral("message")).toString(), message);
        QByteArray err = run.err;
        if (err.startsWith("<3>")) // standard error is the journal
            err.remove(0, 3);
        QCOMPARE(QString::fromUtf8(err), QStringLiteral("quar-zt-cli: %1\n").arg(message));
    }

    void retryPause_data() {
        QTest::addColumn<int>("interval");
        QTest::addColumn<int>("failures");
        QTest::addColumn<int>("seconds");
        QTest::newRow("first") << 5 << 1 << 10;
        QTest::newRow("third") << 5 << 3 << 40;
        QTest::newRow("capped") << 5 << 10 << 3600;
        QTest::newRow("far past the cap") << 1000 << 1000 << 3600;
        QTest::newRow("one second") << 1 << 2 << 4;
    }
    void retryPause() {
        QFETCH(int, interval);
        QFETCH(int, failures);
        QFETCH(int, seconds);
        QCOMPARE(fleet::retryDelaySeconds(interval, failures), seconds);
    }
};

QTEST_GUILESS_MAIN(CliWatchTest)
#include "cli_watch_test.moc"
