// The utility as a process: its command line, closing its window or a
// termination signal in the middle of an exchange, and a port the operator
// may not open.

#include "messages.h"
#include "record_format.h"
#include "scratch_pty.h"
#include "sim_reader.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSerialPort>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {
QString probePath() {
    return QStringLiteral(QUAR_ZT_PROBE);
}

QString utilityPath() {
    return QStringLiteral(QUAR_ZT_UTILITY);
}

QString demoPath() {
    return QStringLiteral(QUAR_ZT_DEMO);
}

bool portReleased(const sim::SimReader& reader) {
    QSerialPort port(QString::fromStdString(reader.portName()));
    return port.open(QIODevice::ReadWrite);
}

QString printable(std::string bytes) {
    QString out = QString::fromLatin1(bytes.data(), qsizetype(bytes.size()));
    return out.replace(QLatin1Char('\r'), QStringLiteral("\\r"));
}

// The lock files Qt's serial port keeps for a device while it is open
// ("/dev/pts/3" -> LCK..pts_3), in whichever of its lock folders is used.
QStringList lockFiles(const sim::SimReader& reader) {
    QString name = QString::fromStdString(reader.portName());
    name.remove(QRegularExpression(QStringLiteral("^/dev/")));
    name.replace(QLatin1Char('/'), QLatin1Char('_'));
    QStringList found;
    for (const char* folder : {"/var/lock", "/etc/locks", "/var/spool/locks", "/var/spool/uucp",
                               "/tmp", "/var/lock/lockdev", "/run/lock"}) {
        const QString path = QString::fromLatin1(folder) + QStringLiteral("/LCK..") + name;
        if (QFileInfo::exists(path))
            found << path;
    }
    return found;
}
} // namespace

class ProcessTest : public QObject {
    Q_OBJECT
    // A device path to pass where none is expected: the test's own pty.
    ScratchPty stray;
private slots:
    // The programs' own options, answered without a display: no display
    // server is named and no platform plugin chosen. Help names the program,
    // not the path it was started by.
    void commandLine_data() {
        QTest::addColumn<bool>("demo"); // quar-zt-demo, else quar-zt
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("out");
        QTest::addColumn<QString>("err");
        QTest::newRow("help") << false << QStringList{"--help"} << 0 << "Usage: quar-zt [options]\n"
                              << "";
        QTest::newRow("help lists --com1")
            << false << QStringList{"--help"} << 0 << "--com1 <DEVICE>"
            << "";
        QTest::newRow("version") << false << QStringList{"--version"} << 0
                                 << "quar-zt " QUAR_ZT_VERSION "\n"
                                 << "";
        QTest::newRow("unknown option") << false << QStringList{"--com3", "x"} << 2 << ""
                                        << "Unknown option 'com3'.";
        QTest::newRow("missing device") << false << QStringList{"--com1"} << 2 << ""
                                        << "Missing value after '--com1'.";
        QTest::newRow("stray argument")
            << false << QStringList{stray.path()} << 2 << ""
            << QStringLiteral("Unexpected argument '%1'.").arg(stray.path());
        QTest::newRow("demo, help")
            << true << QStringList{"--help"} << 0 << "Usage: quar-zt-demo [options]\n"
            << "";
        QTest::newRow("demo, version")
            << true << QStringList{"--version"} << 0 << "quar-zt-demo " QUAR_ZT_VERSION "\n"
            << "";
        QTest::newRow("demo, help lists --log")
            << true << QStringList{"--help"} << 0 << "--log <FILE>"
            << "";
        QTest::newRow("demo, --log without a file") << true << QStringList{"--log"} << 2 << ""
                                                    << "Missing value after '--log'.";
        QTest::newRow("demo takes no device")
            << true << QStringList{"--com1", stray.path()} << 2 << ""
            << "Unknown option 'com1'.";
    }
    void commandLine() {
        QFETCH(bool, demo);
        QFETCH(QStringList, arguments);
        QFETCH(int, exitCode);
        QFETCH(QString, out);
        QFETCH(QString, err);
        QTemporaryDir config;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
            env.remove(QString::fromLatin1(name));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), config.path());
        QProcess utility;
        utility.setProcessEnvironment(env);
        utility.start(demo ? demoPath() : utilityPath(), arguments);
        QVERIFY(utility.waitForFinished(60000));
        const QString stdOut = QString::fromLocal8Bit(utility.readAllStandardOutput());
        const QString stdErr = QString::fromLocal8Bit(utility.readAllStandardError());
        QCOMPARE(utility.exitStatus(), QProcess::NormalExit);
        QVERIFY2(utility.exitCode() == exitCode, qPrintable(stdErr));
        if (out.startsWith(QLatin1String("Usage: ")))
            QVERIFY2(stdOut.startsWith(out), qPrintable(stdOut));
        else if (out.endsWith(QLatin1Char('\n')))
            QCOMPARE(stdOut, out);
        else
            QVERIFY2(stdOut.contains(out), qPrintable(stdOut));
        QVERIFY2(stdErr.contains(err), qPrintable(stdErr));
        // Asking changes nothing on disk.
        QVERIFY(QDir(config.path()).isEmpty());
    }

    // The window closes while the operation waits for the reader: the
    // process ends at once with status 0, says nothing, frees the port, and
    // an upload file keeps every whole line received so far.
    void closeWhileWaiting_data() {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QString>("closeAfter"); // once the reader has received this
        for (const char* op :
             {"identify", "password", "readclock", "setclock", "parameters", "clear", "upload"})
            QTest::newRow(op) << op << "V\r";
        QTest::newRow("upload, mid-records") << "upload"
                                             << "l\rl\rl\r";
    }
    void closeWhileWaiting() {
        QFETCH(QString, operation);
        QFETCH(QString, closeAfter);
        sim::ReaderState state;
        // The reply the close is meant for is long: at the line's pace it
        // takes seconds, so the window is still waiting for it when the
        // close arrives on a busy machine too; each byte still comes
        // well within the reply's time-out.
        state.records = {"REC1", "REC2", "REC3" + std::string(96, '3'), "REC4"};
        sim::SimReader reader(state);
        reader.setByteTime(30ms);
        sim::Fault longIdentification;
        longIdentification.replace = "QUAR ZT SERIES  1 V2.10" + std::string(76, ' ') + "\r";
        reader.setFault("V", longIdentification, 0, 1);
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("upload.txt"));

        QProcess probe;
        probe.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        probe.start(probePath(), {QString::fromStdString(reader.portName()), operation, file});
        QVERIFY(probe.waitForStarted());
        const std::string trigger = closeAfter.toStdString();
        QVERIFY(reader.waitFor(
            [&](const std::string& r) { return r.find(trigger) != std::string::npos; }, 60s));
        QElapsedTimer sinceClose;
        sinceClose.start();
        probe.write("close\n");
        QVERIFY(probe.waitForFinished(30000));
        const qint64 took = sinceClose.elapsed();
        QCOMPARE(probe.exitStatus(), QProcess::NormalExit);
        QCOMPARE(probe.exitCode(), 0);
        QVERIFY2(took < 5000, qPrintable(QStringLiteral("took %1 ms").arg(took)));
        const QString out = QString::fromLocal8Bit(probe.readAllStandardOutput());
        QVERIFY2(!out.contains(QStringLiteral("MESSAGE")), qPrintable(out));
        QVERIFY(portReleased(reader));
        if (closeAfter.startsWith(QLatin1Char('l'))) {
            QFile f(file);
            QVERIFY(f.open(QIODevice::ReadOnly));
            QCOMPARE(f.readAll(), files::recordLine("REC1") + files::recordLine("REC2"));
        }
    }

    // A logout, Ctrl+C or a kill in the middle of an upload ends the
    // program as closing its window does: status 0, nothing said, whole
    // lines in the file, the port and its lock file let go.
    void terminationSignal_data() {
        QTest::addColumn<int>("number");
        QTest::newRow("SIGTERM") << SIGTERM;
        QTest::newRow("SIGINT") << SIGINT;
        QTest::newRow("SIGHUP") << SIGHUP;
    }
    void terminationSignal() {
        QFETCH(int, number);
        // A reader at the line's own pace that never reaches its end: the
        // signal always meets the upload in the middle.
        sim::SimReader reader;
        sim::Fault endless;
        endless.replace = "REC\r";
        reader.setFault("l", endless);
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("upload.txt"));

        QProcess probe;
        probe.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // Whatever this test's starter ignores, the utility meets each
        // signal as a desktop session or a terminal sends it.
        probe.setChildProcessModifier([] {
            for (const int n : {SIGTERM, SIGINT, SIGHUP})
                ::signal(n, SIG_DFL);
        });
        probe.start(probePath(),
                    {QString::fromStdString(reader.portName()), QStringLiteral("upload"), file});
        QVERIFY(probe.waitForStarted());
        const bool midUpload = reader.waitFor(
            [](const std::string& r) { return r.find("l\rl\rl\r") != std::string::npos; }, 60s);
        if (!midUpload)
            probe.waitForFinished(1000);
        QVERIFY2(midUpload, qPrintable(QStringLiteral("the reader got %1; the utility said %2")
                                           .arg(printable(reader.received()),
                                                QString::fromLocal8Bit(probe.readAll()))));
        QVERIFY2(!lockFiles(reader).isEmpty(), "the open port has no lock file to check");
        QCOMPARE(::kill(static_cast<pid_t>(probe.processId()), number), 0);
        QVERIFY(probe.waitForFinished(30000));
        QCOMPARE(probe.exitStatus(), QProcess::NormalExit);
        QCOMPARE(probe.exitCode(), 0);
        const QString out = QString::fromLocal8Bit(probe.readAllStandardOutput());
        QVERIFY2(!out.contains(QStringLiteral("MESSAGE")), qPrintable(out));
        QFile f(file);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray written = f.readAll();
        const QByteArray line = files::recordLine("REC");
        const qsizetype lines = written.size() / line.size();
        QVERIFY2(lines >= 2 && written == line.repeated(lines), written.right(40).constData());
        // Before anyone opens the port again, which would clear a stale lock.
        QCOMPARE(lockFiles(reader), QStringList());
        QVERIFY(portReleased(reader));
    }

    // An operator who may not open the device is told so; the serial
    // group's fix only to one who does not hold that group.
    void portWithoutPermission_data() {
        QTest::addColumn<bool>("holdsDialout");
        QTest::addColumn<QString>("fix");
        QTest::newRow("no groups") << false
                                   << "\\nFix: sudo adduser $USER dialout, then log out and in "
                                      "again.";
        QTest::newRow("holding dialout") << true << "";
    }
    void portWithoutPermission() {
        QFETCH(bool, holdsDialout);
        QFETCH(QString, fix);
        if (holdsDialout && !::getgrnam("dialout"))
            QSKIP("no group dialout here");
        if (::geteuid() != 0)
            QSKIP("needs root to run the utility as another user");
        const QString setpriv = QStandardPaths::findExecutable(QStringLiteral("setpriv"));
        if (setpriv.isEmpty())
            QSKIP("setpriv is not installed");
        sim::SimReader reader;
        const std::string device = reader.portName();
        QCOMPARE(::chmod(device.c_str(), 0600), 0);
        QCOMPARE(::chown(device.c_str(), 0, 0), 0);

        QTemporaryDir runtime;
        QCOMPARE(::chmod(runtime.path().toLocal8Bit().constData(), 0777), 0);
        QProcess probe;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
        env.insert(QStringLiteral("HOME"), runtime.path());
        probe.setProcessEnvironment(env);
        probe.start(
            setpriv,
            {QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
             holdsDialout ? QStringLiteral("--groups=dialout") : QStringLiteral("--clear-groups"),
             probePath(), QString::fromStdString(device), QStringLiteral("identify")});
        QVERIFY(probe.waitForFinished(60000));
        const QString out = QString::fromLocal8Bit(probe.readAllStandardOutput());
        if (!out.contains(QStringLiteral("DONE")))
            QSKIP(qPrintable(QStringLiteral("the probe cannot run as another user here: ") +
                             QString::fromLocal8Bit(probe.readAllStandardError()).left(200)));
        QVERIFY2(
            out.contains(QStringLiteral("MESSAGE: ") +
                         QString::fromLatin1(words::messages::cannotOpenPort) +
                         QStringLiteral("\nDETAIL: Device: ") + QString::fromStdString(device) +
                         QStringLiteral("\\nReason: Permission denied") + fix + QLatin1Char('\n')),
            qPrintable(out));
        QVERIFY(reader.received().empty());
    }
};

QTEST_GUILESS_MAIN(ProcessTest)
#include "process_test.moc"
