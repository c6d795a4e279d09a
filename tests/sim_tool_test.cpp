// quar-zt-sim as a process, driven by quar-zt-cli as an administrator would:
// the devices it prints and their links, what its readers hold and answer,
// the options it refuses, and the end of a run by a signal.

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace {

const QString kSim = QStringLiteral(QUAR_ZT_SIM);
const QString kCli = QStringLiteral(QUAR_ZT_CLI);

QString linkName(int reader) {
    return QStringLiteral("usb-QUAR_ZT_Simulated_Reader_SIM%1-if00-port0")
        .arg(reader, 4, 10, QLatin1Char('0'));
}

void defaultSignals(QProcess& process) {
    // Whatever this test's starter ignores, the program meets each signal as
    // a terminal or a kill sends it.
    process.setChildProcessModifier([] {
        for (const int n : {SIGTERM, SIGINT, SIGHUP})
            ::signal(n, SIG_DFL);
    });
}

// quar-zt-sim, stopped as SIGTERM stops it if a check leaves it running.
class Simulator {
public:
    explicit Simulator(const QStringList& args) {
        defaultSignals(m_process);
        m_process.start(kSim, args);
    }
    ~Simulator() {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.terminate();
            m_process.waitForFinished(10000);
        }
    }
    Simulator(const Simulator&) = delete;
    Simulator& operator=(const Simulator&) = delete;

    QProcess& process() { return m_process; }

    // Its standard output once it holds `lines` lines or the program has
    // ended.
    QByteArray output(int lines) {
        QDeadlineTimer deadline(60000);
        while (m_out.count('\n') < lines && !deadline.hasExpired()) {
            if (!m_process.waitForReadyRead(1000) && m_process.state() == QProcess::NotRunning)
                break;
            m_out += m_process.readAllStandardOutput();
        }
        m_out += m_process.readAllStandardOutput();
        return m_out;
    }
    bool serving() const { return m_process.state() == QProcess::Running; }
    // Its standard error since the last call, once that holds `lines` lines
    // or the program has ended.
    QByteArray errors(int lines) {
        m_process.setReadChannel(QProcess::StandardError);
        QDeadlineTimer deadline(60000);
        m_err += m_process.readAllStandardError();
        while (m_err.count('\n') < lines && !deadline.hasExpired()) {
            if (!m_process.waitForReadyRead(1000) && m_process.state() == QProcess::NotRunning)
                break;
            m_err += m_process.readAllStandardError();
        }
        m_err += m_process.readAllStandardError();
        m_process.setReadChannel(QProcess::StandardOutput);
        return std::exchange(m_err, {});
    }

    // Waits for its end: the exit code, -1 for none or a crash.
    int exitCode() {
        if (m_process.state() != QProcess::NotRunning && !m_process.waitForFinished(30000))
            return -1;
        return m_process.exitStatus() == QProcess::NormalExit ? m_process.exitCode() : -1;
    }
    int stop(int signalNumber) {
        // Never pid 0: that would be this test's own process group.
        if (const qint64 pid = m_process.processId(); pid > 0)
            ::kill(static_cast<pid_t>(pid), signalNumber);
        return exitCode();
    }

private:
    QProcess m_process;
    QByteArray m_out;
    QByteArray m_err;
};

struct Run {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

Run runProgram(const QString& program, const QStringList& args, const QByteArray& input = {},
               const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment()) {
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(program, args);
    p.write(input);
    p.closeWriteChannel();
    Run run;
    if (p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit)
        run.exitCode = p.exitCode();
    run.out = p.readAllStandardOutput();
    run.err = p.readAllStandardError();
    return run;
}

Run cli(const QStringList& args, const QByteArray& input = {}) {
    return runProgram(kCli, args, input);
}

QString context(const Run& run) {
    return QStringLiteral("exit %1\nstdout: %2\nstderr: %3")
        .arg(run.exitCode)
        .arg(QString::fromUtf8(run.out), QString::fromUtf8(run.err));
}

bool writeFile(const QString& path, const QByteArray& text) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(text) == text.size() &&
           f.flush();
}

// In place at once, as a script puts a new file: written beside it, then
// renamed over it.
bool replaceFile(const QString& path, const QByteArray& text) {
    const QString next = path + QStringLiteral(".new");
    return writeFile(next, text) && std::rename(QFile::encodeName(next).constData(),
                                                QFile::encodeName(path).constData()) == 0;
}

bool isPtyDevice(const QString& path) {
    struct stat st {};
    return path.startsWith(QLatin1String("/dev/pts/")) &&
           ::stat(QFile::encodeName(path).constData(), &st) == 0 && S_ISCHR(st.st_mode);
}

QByteArray identification(int reader, bool isProtected) {
    return QStringLiteral("Identification: QUAR ZT SERIES  1 SIM%1\nPassword protected: %2\n"
                          "Password facility: YES\n")
        .arg(reader, 4, 10, QLatin1Char('0'))
        .arg(isProtected ? QLatin1String("YES") : QLatin1String("NO"))
        .toLatin1();
}

} // namespace

class SimToolTest : public QObject {
    Q_OBJECT
private slots:
    // Two readers behind links: the link paths come out, one a line, each
    // leading to its own pseudo-terminal; one uploads its three records, the
    // other identifies as a reader of its own.
    void linkedReaders() {
        QTemporaryDir links;
        QTemporaryDir files;
        Simulator sim({"--readers", "2", "--records", "3", "--record-length", "12", "--links",
                       links.path(), "--unpaced"});
        const QByteArray out = sim.output(2);
        QVERIFY2(sim.serving(), qPrintable(sim.process().readAllStandardError()));
        const QString first = links.filePath(linkName(1));
        const QString second = links.filePath(linkName(2));
        QCOMPARE(out, (first + QLatin1Char('\n') + second + QLatin1Char('\n')).toUtf8());
        const QString firstPty = QFileInfo(first).symLinkTarget();
        const QString secondPty = QFileInfo(second).symLinkTarget();
        QVERIFY2(isPtyDevice(firstPty), qPrintable(firstPty));
        QVERIFY2(isPtyDevice(secondPty), qPrintable(secondPty));
        QVERIFY(firstPty != secondPty);

        const QString file = files.filePath(QStringLiteral("out.txt"));
        const Run upload = cli({"--port", first, "upload", file});
        QVERIFY2(upload.exitCode == 0, qPrintable(context(upload)));
        QFile f(file);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), QByteArray("R01 000001 A  \r\r\n"
                                         "R01 000002 A  \r\r\n"
                                         "R01 000003 A  \r\r\n"));

        const Run identify = cli({"--port", second, "identify"});
        QVERIFY2(identify.exitCode == 0, qPrintable(context(identify)));
        QCOMPARE(identify.out, identification(2, false));
        QCOMPARE(cli({"--port", first, "identify"}).out, identification(1, false));
    }

    // What a reader holds and answers, by the options it was started with.
    // Without --links the pseudo-terminal itself is printed.
    void readerOptions_data() {
        QTest::addColumn<QStringList>("simArgs");
        QTest::addColumn<QStringList>("cliArgs"); // --port is added
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("out"); // pattern for the whole of standard output

        QTest::newRow("defaults, at the line's pace")
            << QStringList{} << QStringList{"identify"} << QByteArray() << 0
            << QRegularExpression::escape(QString::fromLatin1(identification(1, false)));
        QTest::newRow("protected")
            << QStringList{"--protected", "12345", "--unpaced"} << QStringList{"identify"}
            << QByteArray() << 0
            << QRegularExpression::escape(QString::fromLatin1(identification(1, true)));
        // Kept padded with spaces, as the utility sends it: its own password
        // takes the protection off.
        QTest::newRow("short password") << QStringList{"--protected", "ab", "--unpaced"}
                                        << QStringList{"password", "--password-stdin"}
                                        << QByteArray("ab\n\n") << 0 << "Password protected: NO\n";
        QTest::newRow("protected, upload refused")
            << QStringList{"--protected", "12345", "--unpaced"} << QStringList{"upload", "-"}
            << QByteArray() << 5 << "";
        // The longest record the utility takes: 500 characters, to the next
        // 14-column zone.
        QTest::newRow("longest records")
            << QStringList{"--records", "2", "--record-length", "500", "--unpaced"}
            << QStringList{"upload", "-"} << QByteArray() << 0
            << "(R01 00000[12] (ABCDEFGHIJKLMNOPQRSTUVWXYZ){18}ABCDEFGHIJKLMNOPQRSTU {4}\r\r\n){2}";
        QTest::newRow("records of one character")
            << QStringList{"--records", "2", "--record-length", "1", "--unpaced"}
            << QStringList{"upload", "-"} << QByteArray() << 0 << "(R {13}\r\r\n){2}";
        QTest::newRow("no records") << QStringList{"--records", "0", "--unpaced"}
                                    << QStringList{"upload", "-"} << QByteArray() << 0 << "";
    }
    void readerOptions() {
        QFETCH(QStringList, simArgs);
        QFETCH(QStringList, cliArgs);
        QFETCH(QByteArray, input);
        QFETCH(int, exitCode);
        QFETCH(QString, out);
        Simulator sim(simArgs);
        const QByteArray devices = sim.output(1);
        QVERIFY2(sim.serving(), qPrintable(sim.process().readAllStandardError()));
        QVERIFY(devices.endsWith('\n'));
        const QString pty = QString::fromUtf8(devices.chopped(1));
        QVERIFY2(isPtyDevice(pty), devices.constData());

        const Run run = cli(cliArgs + QStringList{"--port", pty}, input);
        QVERIFY2(run.exitCode == exitCode, qPrintable(context(run)));
        QVERIFY2(QRegularExpression(QRegularExpression::anchoredPattern(out))
                     .match(QString::fromLatin1(run.out))
                     .hasMatch(),
                 qPrintable(context(run)));
    }

    // The readers' clocks run as far ahead of or behind the PC clock as
    // asked, and on from there.
    void clockOffset_data() {
        QTest::addColumn<QString>("offset");
        QTest::newRow("an hour ahead") << "3600";
        QTest::newRow("a day behind") << "-86400";
        QTest::newRow("none") << "0";
    }
    void clockOffset() {
        QFETCH(QString, offset);
        Simulator sim({"--clock-offset", offset, "--unpaced"});
        const QByteArray devices = sim.output(1);
        QVERIFY2(sim.serving(), qPrintable(sim.process().readAllStandardError()));
        const Run run = cli({"--port", QString::fromUtf8(devices.trimmed()), "clock", "--json"});
        const QDateTime pc = QDateTime::currentDateTime();
        QVERIFY2(run.exitCode == 0, qPrintable(context(run)));
        const QString readerClock = QJsonDocument::fromJson(run.out)
                                        .object()
                                        .value(QStringLiteral("readerClock"))
                                        .toString();
        const QDateTime reader =
            QDateTime::fromString(readerClock, QStringLiteral("MM/dd/yyyy  HH:mm:ss"));
        QVERIFY2(reader.isValid(), run.out.constData());
        // Read a moment before the PC clock: well within a minute.
        QVERIFY2(std::abs(pc.secsTo(reader) - offset.toLongLong()) < 60,
                 qPrintable(readerClock + QStringLiteral(" at ") + pc.toString()));
    }

    // --cradles: the readers the file lists are in their cradles from the
    // start, quietly; a replacement by rename, an edit in place, the file's
    // removal and a new file each take readers out and put others back
    // during the run, a line on standard error for each, and only a docked
    // reader answers.
    void cradleFile() {
        QTemporaryDir links;
        QTemporaryDir folder;
        const QString file = folder.filePath(QStringLiteral("cradles"));
        QVERIFY(writeFile(file, "3 1\n"));
        Simulator sim({"--readers", "3", "--links", links.path(), "--unpaced", "--cradles", file});
        QCOMPARE(sim.output(3).count('\n'), 3);
        QVERIFY(sim.serving());
        QCOMPARE(sim.errors(0), QByteArray());
        // The identification of a docked reader; exit code 4, nothing
        // answered, for one out of its cradle.
        const auto answers = [&links](int reader, bool docked) {
            const Run run = cli({"--port", links.filePath(linkName(reader)), "identify"});
            return docked ? run.exitCode == 0 && run.out == identification(reader, false)
                          : run.exitCode == 4 && run.out.isEmpty();
        };
        QVERIFY(answers(1, true));
        QVERIFY(answers(2, false));
        QVERIFY(answers(3, true));

        QVERIFY(replaceFile(file, "2, 3"));
        QCOMPARE(sim.errors(2), QByteArray("quar-zt-sim: reader 1: taken out\n"
                                           "quar-zt-sim: reader 2: docked\n"));
        QVERIFY(answers(1, false));
        QVERIFY(answers(2, true));

        // The file that came by the rename is the one followed now.
        QVERIFY(writeFile(file, "2"));
        QCOMPARE(sim.errors(1), QByteArray("quar-zt-sim: reader 3: taken out\n"));
        QVERIFY(answers(3, false));

        QVERIFY(QFile::remove(file));
        QCOMPARE(sim.errors(1), QByteArray("quar-zt-sim: reader 2: taken out\n"));

        QVERIFY(writeFile(file, "1"));
        QCOMPARE(sim.errors(1), QByteArray("quar-zt-sim: reader 1: docked\n"));
        QVERIFY(answers(1, true));
        QCOMPARE(sim.stop(SIGTERM), 0);
        QCOMPARE(sim.errors(0), QByteArray());
    }

    // What a cradles file may hold: numbers apart by spaces, line ends or
    // commas; whatever names none of the readers is one line on standard
    // error, and the rest of the file still applies.
    void cradleEntries_data() {
        QTest::addColumn<QByteArray>("atStart"); // the file at the start, null for none
        QTest::addColumn<QByteArray>("then");    // put in its place during the run
        QTest::addColumn<QByteArray>("startErr");
        QTest::addColumn<QByteArray>("thenErr");

        QTest::newRow("spaces and line ends")
            << QByteArray() << QByteArray("3\n 1 \n") << QByteArray()
            << QByteArray("quar-zt-sim: reader 1: docked\nquar-zt-sim: reader 3: docked\n");
        QTest::newRow("commas, a reader twice")
            << QByteArray() << QByteArray("4,2, 4 ,") << QByteArray()
            << QByteArray("quar-zt-sim: reader 2: docked\nquar-zt-sim: reader 4: docked\n");
        QTest::newRow("emptied") << QByteArray("1 2 3 4") << QByteArray("") << QByteArray()
                                 << QByteArray("quar-zt-sim: reader 1: taken out\n"
                                               "quar-zt-sim: reader 2: taken out\n"
                                               "quar-zt-sim: reader 3: taken out\n"
                                               "quar-zt-sim: reader 4: taken out\n");
        QTest::newRow("a reader beyond the last")
            << QByteArray() << QByteArray("5 2") << QByteArray()
            << QByteArray("quar-zt-sim: --cradles FILE: ignored '5': the readers are 1 to 4\n"
                          "quar-zt-sim: reader 2: docked\n");
        QTest::newRow("not reader numbers")
            << QByteArray() << QByteArray("x 0 +3 3.0 -1\n4") << QByteArray()
            << QByteArray("quar-zt-sim: --cradles FILE: ignored 'x', '0', '+3', '3.0', '-1': the "
                          "readers are 1 to 4\n"
                          "quar-zt-sim: reader 4: docked\n");
        QTest::newRow("many ignored, a long one cut")
            << QByteArray() << QByteArray("123456789012345678901234567890 b c d e f g 1")
            << QByteArray()
            << QByteArray("quar-zt-sim: --cradles FILE: ignored '12345678901234567890...', 'b', "
                          "'c', 'd', 'e' and 2 more: the readers are 1 to 4\n"
                          "quar-zt-sim: reader 1: docked\n");
        QTest::newRow("ignored at the start")
            << QByteArray("2 x") << QByteArray("")
            << QByteArray("quar-zt-sim: --cradles FILE: ignored 'x': the readers are 1 to 4\n")
            << QByteArray("quar-zt-sim: reader 2: taken out\n");
    }
    void cradleEntries() {
        QFETCH(QByteArray, atStart);
        QFETCH(QByteArray, then);
        QFETCH(QByteArray, startErr);
        QFETCH(QByteArray, thenErr);
        QTemporaryDir folder;
        const QString file = folder.filePath(QStringLiteral("cradles"));
        if (!atStart.isNull())
            QVERIFY(writeFile(file, atStart));
        const QByteArray named = QFile::encodeName(file);
        startErr.replace("FILE", named);
        thenErr.replace("FILE", named);

        Simulator sim({"--readers", "4", "--unpaced", "--cradles", file});
        QCOMPARE(sim.output(4).count('\n'), 4);
        QVERIFY(sim.serving());
        QCOMPARE(sim.errors(int(startErr.count('\n'))), startErr);
        QVERIFY(replaceFile(file, then));
        QCOMPARE(sim.errors(int(thenErr.count('\n'))), thenErr);
        QVERIFY(sim.serving());
    }

    // Help and the version on standard output; a mistake is one line on
    // standard error and exit code 2, before any reader or link is made.
    void commandLine_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("out"); // what standard output starts with
        QTest::addColumn<QString>("err"); // the line on standard error, after "quar-zt-sim: "

        QTest::newRow("help") << QStringList{"--help"} << 0 << "Usage: quar-zt-sim [options]\n"
                              << "";
        QTest::newRow("version") << QStringList{"--version"} << 0
                                 << "quar-zt-sim " QUAR_ZT_VERSION "\n"
                                 << "";
        QTest::newRow("no readers") << QStringList{"--readers", "0"} << 2 << ""
                                    << "--readers takes a whole number from 1 to 64, not '0'";
        QTest::newRow("too many readers")
            << QStringList{"--readers", "65"} << 2 << ""
            << "--readers takes a whole number from 1 to 64, not '65'";
        QTest::newRow("readers, spaces around")
            << QStringList{"--readers", " 2"} << 2 << ""
            << "--readers takes a whole number from 1 to 64, not ' 2'";
        QTest::newRow("readers with a plus")
            << QStringList{"--readers", "+2"} << 2 << ""
            << "--readers takes a whole number from 1 to 64, not '+2'";
        QTest::newRow("records with a plus")
            << QStringList{"--records", "+2"} << 2 << ""
            << "--records takes a whole number from 0 to 32767, not '+2'";
        QTest::newRow("negative records")
            << QStringList{"--records", "-1"} << 2 << ""
            << "--records takes a whole number from 0 to 32767, not '-1'";
        QTest::newRow("record length 0")
            << QStringList{"--record-length", "0"} << 2 << ""
            << "--record-length takes a whole number from 1 to 500, not '0'";
        QTest::newRow("record length 501")
            << QStringList{"--record-length", "501"} << 2 << ""
            << "--record-length takes a whole number from 1 to 500, not '501'";
        QTest::newRow("clock offset in fractions")
            << QStringList{"--clock-offset", "1.5"} << 2 << ""
            << "--clock-offset takes a whole number from -3155760000 to 3155760000, not '1.5'";
        QTest::newRow("password too long") << QStringList{"--protected", "toolongpw"} << 2 << ""
                                           << "--protected takes at most five characters, not 9";
        QTest::newRow("password of spaces")
            << QStringList{"--protected", "  "} << 2 << ""
            << "--protected needs a character other than a space: five spaces mean no password";
        QTest::newRow("password beyond ASCII")
            << QStringList{"--protected", QStringLiteral("ab\u00e9")} << 2 << ""
            << "--protected takes printable ASCII characters only (letters, digits, spaces, "
               "punctuation)";
        QTest::newRow("links to a missing folder")
            << QStringList{"--links", "/nonexistent"} << 2 << ""
            << "--links /nonexistent: No such file or directory";
        QTest::newRow("links to a file") << QStringList{"--links", "/dev/null"} << 2 << ""
                                         << "--links /dev/null: not a folder";
        QTest::newRow("a value twice") << QStringList{"--readers", "2", "--readers", "3"} << 2 << ""
                                       << "--readers is given twice";
        QTest::newRow("a switch twice") << QStringList{"--unpaced", "--unpaced"} << 2 << ""
                                        << "--unpaced is given twice";
        // Found before any device is printed: a script would go on with it.
        QTest::newRow("a log that cannot be written")
            << QStringList{"--log", "/nonexistent/sim.log"} << 1 << ""
            << "cannot write the log /nonexistent/sim.log: No such file or directory";
        QTest::newRow("cradles twice")
            << QStringList{"--cradles", "/tmp/a", "--cradles", "/tmp/b"} << 2 << ""
            << "--cradles is given twice";
        QTest::newRow("cradles without a file") << QStringList{"--cradles", ""} << 2 << ""
                                                << "--cradles needs a file";
        QTest::newRow("cradles in a missing folder")
            << QStringList{"--cradles", "/nonexistent/cradles"} << 2 << ""
            << "--cradles /nonexistent/cradles: No such file or directory";
        QTest::newRow("cradles under a file")
            << QStringList{"--cradles", "/dev/null/cradles"} << 2 << ""
            << "--cradles /dev/null/cradles: /dev/null is not a folder";
        QTest::newRow("cradles a folder") << QStringList{"--cradles", "/tmp"} << 2 << ""
                                          << "--cradles /tmp: a folder, not a file";
        QTest::newRow("unknown option") << QStringList{"--port", "x"} << 2 << ""
                                        << "Unknown option 'port'.";
        QTest::newRow("stray argument") << QStringList{"identify"} << 2 << ""
                                        << "unexpected argument 'identify'";
    }
    void commandLine() {
        QFETCH(QStringList, args);
        QFETCH(int, exitCode);
        QFETCH(QString, out);
        QFETCH(QString, err);
        const Run run = runProgram(kSim, args);
        QVERIFY2(run.exitCode == exitCode, qPrintable(context(run)));
        QVERIFY2(run.out.startsWith(out.toUtf8()) && (!out.isEmpty() || run.out.isEmpty()),
                 qPrintable(context(run)));
        QCOMPARE(QString::fromUtf8(run.err),
                 err.isEmpty() ? QString() : QStringLiteral("quar-zt-sim: %1\n").arg(err));
    }

    // Something of a link's name already in the folder is left as it is:
    // the run stops before serving and keeps none of its own links.
    void occupiedLinkName_data() {
        QTest::addColumn<bool>("asLink"); // a link to another file, else a plain file
        QTest::newRow("a link leading elsewhere") << true;
        QTest::newRow("a plain file") << false;
    }
    void occupiedLinkName() {
        QFETCH(bool, asLink);
        QTemporaryDir links;
        const QString other = links.filePath(QStringLiteral("other"));
        QVERIFY(QFile(other).open(QIODevice::WriteOnly));
        const QString taken = links.filePath(linkName(2));
        QVERIFY(asLink ? QFile::link(other, taken) : QFile::copy(other, taken));

        Simulator sim({"--readers", "3", "--links", links.path(), "--unpaced"});
        QCOMPARE(sim.output(1), QByteArray());
        QCOMPARE(sim.exitCode(), 1);
        const QString reason =
            asLink ? QStringLiteral("leads to %1").arg(other) : QStringLiteral("is no link");
        QCOMPARE(QString::fromUtf8(sim.process().readAllStandardError()),
                 QStringLiteral("quar-zt-sim: %1 is there already and %2; remove it or choose "
                                "another folder\n")
                     .arg(taken, reason));
        QCOMPARE(QFileInfo(taken).symLinkTarget(), asLink ? other : QString());
        QCOMPARE(
            QDir(links.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System),
            (QStringList{QStringLiteral("other"), linkName(2)}));
    }

    // A link put in place of one of the run's since belongs to someone else:
    // the end of the run leaves it, and takes only its own.
    void foreignLinkKept() {
        QTemporaryDir links;
        Simulator sim({"--readers", "2", "--links", links.path(), "--unpaced"});
        QCOMPARE(sim.output(2).count('\n'), 2);
        const QString other = links.filePath(QStringLiteral("other"));
        QVERIFY(QFile(other).open(QIODevice::WriteOnly));
        const QString replaced = links.filePath(linkName(1));
        QVERIFY(QFile::remove(replaced));
        QVERIFY(QFile::link(other, replaced));
        QCOMPARE(sim.stop(SIGTERM), 0);
        QCOMPARE(QFileInfo(replaced).symLinkTarget(), other);
        QCOMPARE(
            QDir(links.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System),
            (QStringList{QStringLiteral("other"), linkName(1)}));
    }

    // A termination signal ends the run with exit code 0 and takes its links
    // with it, also after the readers have been used.
    void terminationSignal_data() {
        QTest::addColumn<int>("number");
        QTest::newRow("SIGTERM") << SIGTERM;
        QTest::newRow("SIGINT") << SIGINT;
        QTest::newRow("SIGHUP") << SIGHUP;
    }
    void terminationSignal() {
        QFETCH(int, number);
        QTemporaryDir links;
        Simulator sim({"--readers", "2", "--links", links.path(), "--unpaced"});
        QCOMPARE(sim.output(2).count('\n'), 2);
        QVERIFY2(sim.serving(), qPrintable(sim.process().readAllStandardError()));
        QCOMPARE(cli({"--port", links.filePath(linkName(1)), "identify"}).exitCode, 0);
        QCOMPARE(sim.stop(number), 0);
        QCOMPARE(sim.process().readAllStandardError(), QByteArray());
        QCOMPARE(
            QDir(links.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System),
            QStringList());
    }

    // The script of quar-zt-sim(1), on two quick readers: mapfile reads the
    // devices to the end of the program's output, which comes while the
    // readers serve; each is uploaded into a file named after its link, and
    // the program is stopped through the PID bash keeps.
    void manualPageScript() {
        QTemporaryDir links;
        QTemporaryDir work;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("PATH"), QFileInfo(kSim).absolutePath() + QLatin1Char(':') +
                                               QFileInfo(kCli).absolutePath() + QLatin1Char(':') +
                                               env.value(QStringLiteral("PATH")));
        const QString script = QStringLiteral(R"(
            mapfile -t devs < <(exec quar-zt-sim --readers 2 --records 2 --unpaced --links "$0")
            sim=$!
            if [ ${#devs[@]} -eq 0 ]; then wait "$sim"; exit; fi   # refused: its status
            for dev in "${devs[@]}"; do
                quar-zt-cli --port "$dev" upload "$(basename "$dev").txt"
            done
            kill "$sim"
            wait "$sim"
        )");
        QProcess bash;
        bash.setProcessEnvironment(env);
        bash.setWorkingDirectory(work.path());
        // A group of its own, so a simulator the script could not stop goes too.
        bash.setChildProcessModifier([] { ::setpgid(0, 0); });
        bash.start(QStringLiteral("bash"), {QStringLiteral("-c"), script, links.path()});
        QVERIFY(bash.waitForStarted());
        const auto group = static_cast<pid_t>(bash.processId());
        const bool ended = bash.waitForFinished(60000);
        ::kill(-group, SIGTERM);
        const QString said = QString::fromUtf8(bash.readAllStandardError());
        // The last command is the wait: its status is the simulator's.
        QVERIFY2(ended && bash.exitStatus() == QProcess::NormalExit && bash.exitCode() == 0,
                 qPrintable(said));
        for (const int reader : {1, 2}) {
            QFile f(work.filePath(linkName(reader) + QStringLiteral(".txt")));
            QVERIFY2(f.open(QIODevice::ReadOnly), qPrintable(f.fileName()));
            QVERIFY(f.readAll().startsWith(
                QStringLiteral("R%1 000001 ABCDEFGHIJKLMNOPQRSTUVWXYZABC  \r\r\n")
                    .arg(reader, 2, 10, QLatin1Char('0'))
                    .toLatin1()));
        }
        QCOMPARE(
            QDir(links.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System),
            QStringList());
    }
};

QTEST_GUILESS_MAIN(SimToolTest)
#include "sim_tool_test.moc"
