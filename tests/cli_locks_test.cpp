// quar-zt-cli and the port's lock: two processes on one port and other
// programs' lock files, live, stale or unreadable, under every name of the
// port.

#include "cli_process.h"
#include "cli_records.h"
#include "line_text.h"
#include "port_lock.h"
#include "sim_reader.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSysInfo>
#include <QTest>

#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>

using namespace std::chrono_literals;

namespace {

// The names one pseudo-terminal goes by: %n is its number, ./pty-link a
// relative link to it in the process's folder.
const std::pair<const char*, const char*> kSpellings[] = {
    {"as listed", "/dev/pts/%n"},      {"double slash", "/dev//pts/%n"}, {"dot", "/dev/./pts/%n"},
    {"dot-dot", "/dev/../dev/pts/%n"}, {"relative link", "./pty-link"},  {"bare name", "pts/%n"},
};

// The name spelled for the pty, making the link in cli's folder when it is one.
QString spelled(QString spelling, const QString& pty, const Cli& cli) {
    if (spelling == QLatin1String("./pty-link")) {
        const QDir folder(QFileInfo(cli.path(QStringLiteral("."))).canonicalFilePath());
        if (!QFile::link(folder.relativeFilePath(pty), folder.filePath(QStringLiteral("pty-link"))))
            qWarning("no link to %s", qPrintable(pty));
    }
    return spelling.replace(QStringLiteral("%n"), pty.mid(9));
}

// A process that has ended: its PID names no process any more.
qint64 endedPid() {
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(0);
    ::waitpid(child, nullptr, 0);
    return child;
}

QByteArray asciiLock(qint64 pid) {
    return QString::asprintf("%10lld\n", pid).toLatin1();
}

// The serial port's own form: PID, program and host, one a line.
QByteArray serialPortLock(qint64 pid) {
    return QByteArray::number(pid) + "\ncli_locks_test\n" + QSysInfo::machineHostName().toUtf8() +
           '\n';
}

// A lock file for a device, planted where the utility looks for it and
// removed again only while it is still the one planted: one that was there
// already is never touched, nor one the utility put in its place.
class PlantedLock {
public:
    enum class Kind { File, Folder, Fifo };

    PlantedLock(const QString& device, Kind kind, const QByteArray& content = {})
        : m_path(serial::portLockFile(device)), m_kind(kind), m_content(content) {
        const QByteArray name = QFile::encodeName(m_path);
        bool made = false;
        switch (kind) {
        case Kind::File:
            if (const int fd =
                    ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
                fd >= 0) {
                made = ::write(fd, content.constData(), size_t(content.size())) == content.size();
                ::close(fd);
                if (!made)
                    ::unlink(name.constData());
            }
            break;
        case Kind::Folder:
            made = ::mkdir(name.constData(), 0755) == 0;
            break;
        case Kind::Fifo:
            made = ::mkfifo(name.constData(), 0644) == 0;
            break;
        }
        struct stat st {};
        m_planted = made && ::lstat(name.constData(), &st) == 0;
        m_id = {st.st_dev, st.st_ino};
    }
    ~PlantedLock() {
        if (!ours())
            return;
        const QByteArray name = QFile::encodeName(m_path);
        if (m_kind == Kind::Folder)
            ::rmdir(name.constData());
        else
            ::unlink(name.constData());
    }
    PlantedLock(const PlantedLock&) = delete;
    PlantedLock& operator=(const PlantedLock&) = delete;

    bool planted() const { return m_planted; }
    QString path() const { return m_path; }

private:
    bool ours() const {
        struct stat st {};
        if (!m_planted || ::lstat(QFile::encodeName(m_path).constData(), &st) != 0 ||
            std::pair{st.st_dev, st.st_ino} != m_id)
            return false;
        if (m_kind != Kind::File)
            return true;
        QFile file(m_path);
        return file.open(QIODevice::ReadOnly) && file.readAll() == m_content;
    }

    QString m_path;
    Kind m_kind;
    QByteArray m_content;
    bool m_planted = false;
    std::pair<dev_t, ino_t> m_id{};
};

// "Device: NAME (/dev/pts/N)", or the path alone when that is the name.
QString deviceLine(const QString& given, const QString& pty) {
    return given == pty ? QStringLiteral("Device: %1").arg(pty)
                        : QStringLiteral("Device: %1 (%2)").arg(given, pty);
}

} // namespace

Q_DECLARE_METATYPE(PlantedLock::Kind)

class CliLocksTest : public QObject {
    Q_OBJECT
private slots:
    // A second process on a port in use fails at once under every name of
    // the port, naming the first one's lock file; the first goes on
    // undisturbed and the line is never shared.
    void secondProcessOnOnePort() {
        sim::ReaderState state;
        state.records = sampleRecords(20);
        sim::SimReader sim(state);
        sim.setByteTime(2ms);
        const QString device = QString::fromStdString(sim.portName());
        if (!device.startsWith(QLatin1String("/dev/pts/")))
            QSKIP("the pseudo-terminal is not under /dev/pts");
        // The first names it roundabout: its lock is still the one the
        // device's path gives.
        Cli first;
        first.start({"upload", "out.txt", "--port",
                     spelled(QStringLiteral("/dev/../dev/pts/%n"), device, first)});
        QVERIFY(sim.waitFor(
            [](const std::string& r) { return r.find("lr\r") != std::string::npos; }, 60s));

        // Stopped while the others try, so that it still holds the port
        // however long they take; the reader's reply waits for it meanwhile.
        const auto firstPid = pid_t(first.process().processId());
        struct Resume {
            pid_t pid;
            ~Resume() { ::kill(pid, SIGCONT); }
        } resume{firstPid};
        QCOMPARE(::kill(firstPid, SIGSTOP), 0);
        for (const auto& [label, spelling] : kSpellings) {
            Cli second;
            const QString given = spelled(QString::fromLatin1(spelling), device, second);
            const CliRun refused = second.run({"identify", "--json", "--port", given});
            QVERIFY2(refused.exitCode == 3, label);
            const QJsonObject got = jsonOf(refused.out);
            QCOMPARE(got.value(QStringLiteral("status")).toString(), QStringLiteral("cannot-open"));
            const QString detail = got.value(QStringLiteral("detail")).toString();
            const QString expected =
                QStringLiteral("%1\nReason: locked by PID %2 (quar-zt-cli)\nLock file: %3\n"
                               "Close that program and try again.")
                    .arg(deviceLine(given, device))
                    .arg(firstPid)
                    .arg(serial::portLockFile(device));
            QCOMPARE(detail, expected);
        }
        QCOMPARE(::kill(firstPid, SIGCONT), 0);

        const CliRun run = first.finish();
        QCOMPARE(run.exitCode, 0);
        QFile f(first.path(QStringLiteral("out.txt")));
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), linesOf(state.records));
        QString frames = QStringLiteral("V\\r p\\r lr\\r");
        for (int i = 0; i <= 20; ++i)
            frames += QStringLiteral(" l\\r");
        QTRY_COMPARE_WITH_TIMEOUT(framesOf(sim), frames, 10000);
    }

    // Another program's lock file holds the port while that program runs,
    // in the conventional ASCII form as in the serial port's own, whatever
    // name the port is given: refused, naming the lock file and its owner,
    // with nothing sent.
    void lockedUnderEveryName_data() {
        QTest::addColumn<QString>("spelling");
        QTest::addColumn<bool>("ascii");
        for (const auto& [label, spelling] : kSpellings) {
            QTest::addRow("%s, ASCII", label) << QString::fromLatin1(spelling) << true;
            QTest::addRow("%s, serial port's", label) << QString::fromLatin1(spelling) << false;
        }
    }

    void lockedUnderEveryName() {
        QFETCH(QString, spelling);
        QFETCH(bool, ascii);
        sim::SimReader sim;
        quick(sim);
        const QString device = QString::fromStdString(sim.portName());
        if (!device.startsWith(QLatin1String("/dev/pts/")))
            QSKIP("the pseudo-terminal is not under /dev/pts");
        const qint64 self = QCoreApplication::applicationPid();
        const PlantedLock lock(device, PlantedLock::Kind::File,
                               ascii ? asciiLock(self) : serialPortLock(self));
        QVERIFY2(lock.planted(), qPrintable(lock.path()));
        Cli cli;
        const QString given = spelled(spelling, device, cli);

        const CliRun run = cli.run({"identify", "--json", "--port", given});
        QCOMPARE(run.exitCode, 3);
        const QJsonObject got = jsonOf(run.out);
        QCOMPARE(got.value(QStringLiteral("status")).toString(), QStringLiteral("cannot-open"));
        QCOMPARE(got.value(QStringLiteral("message")).toString(),
                 QStringLiteral("unable to open communications port"));
        QCOMPARE(got.value(QStringLiteral("detail")).toString(),
                 QStringLiteral("%1\nReason: locked by PID %2 (cli_locks_test)\nLock file: %3\n"
                                "Close that program and try again.")
                     .arg(deviceLine(given, device))
                     .arg(self)
                     .arg(lock.path()));
        QVERIFY(sim.received().empty());
    }

    // A lock whose program has ended is taken over: the serial port replaces
    // it with its own and removes that on closing, so nothing is left.
    void staleLockTakenOver_data() {
        QTest::addColumn<bool>("ascii");
        QTest::newRow("ASCII") << true;
        QTest::newRow("serial port's") << false;
    }

    void staleLockTakenOver() {
        QFETCH(bool, ascii);
        sim::SimReader sim;
        quick(sim);
        const QString device = QString::fromStdString(sim.portName());
        const qint64 ended = endedPid();
        const PlantedLock lock(device, PlantedLock::Kind::File,
                               ascii ? asciiLock(ended) : serialPortLock(ended));
        QVERIFY2(lock.planted(), qPrintable(lock.path()));
        Cli cli;
        const CliRun run = cli.run({"identify", "--port", device});
        QCOMPARE(run.exitCode, 0);
        QTRY_COMPARE_WITH_TIMEOUT(framesOf(sim), QStringLiteral("V\\r V\\r p\\r"), 10000);
        QVERIFY(!QFileInfo::exists(lock.path()));
    }

    // A lock file that cannot be read holds the port: refused, naming it.
    void unreadableLockRefused_data() {
        QTest::addColumn<PlantedLock::Kind>("kind");
        QTest::addColumn<QString>("problem");
        QTest::newRow("folder") << PlantedLock::Kind::Folder << "it is a folder";
        QTest::newRow("FIFO") << PlantedLock::Kind::Fifo << "it is not a regular file";
    }

    void unreadableLockRefused() {
        QFETCH(PlantedLock::Kind, kind);
        QFETCH(QString, problem);
        sim::SimReader sim;
        quick(sim);
        const QString device = QString::fromStdString(sim.portName());
        const PlantedLock lock(device, kind);
        QVERIFY2(lock.planted(), qPrintable(lock.path()));
        Cli cli;
        const CliRun run = cli.run({"identify", "--json", "--port", device});
        QCOMPARE(run.exitCode, 3);
        QCOMPARE(jsonOf(run.out).value(QStringLiteral("detail")).toString(),
                 QStringLiteral("Device: %1\nReason: its lock file cannot be read: %2\n"
                                "Lock file: %3\n"
                                "Fix: remove the lock file if no program uses the port.")
                     .arg(device, problem, lock.path()));
        QVERIFY(sim.received().empty());
    }
};

QTEST_GUILESS_MAIN(CliLocksTest)
#include "cli_locks_test.moc"
