// quar-zt-cli on a terminal: a pseudo-terminal is its controlling terminal
// and its standard input, output and error, and the test types on the other
// side as a person would. The [y/N] question, the passwords asked without
// echo, signals while a question waits, and the progress of a collect.

#include "cli_process.h"
#include "line_text.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTest>

#include <csignal>
#include <fcntl.h>
#include <memory>
#include <pty.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

// The terminal a process runs on: the test keeps the master side (the
// keyboard and the screen) and a slave descriptor to read the settings.
class Terminal {
public:
    Terminal() {
        if (::openpty(&m_master, &m_slave, nullptr, nullptr, nullptr) != 0)
            return;
        ::fcntl(m_master, F_SETFD, FD_CLOEXEC);
        ::fcntl(m_slave, F_SETFD, FD_CLOEXEC);
        ::fcntl(m_master, F_SETFL, ::fcntl(m_master, F_GETFL) | O_NONBLOCK);
    }
    ~Terminal() {
        if (m_slave >= 0)
            ::close(m_slave);
        if (m_master >= 0)
            ::close(m_master);
    }
    Terminal(const Terminal&) = delete;
    Terminal& operator=(const Terminal&) = delete;

    bool ok() const { return m_master >= 0; }

    // For Cli::setChildSetup: a session of its own with this terminal as
    // its controlling terminal, as a login shell's child has.
    std::function<void()> asControllingTerminal() const {
        return [slave = m_slave] {
            ::setsid();
            ::ioctl(slave, TIOCSCTTY, 0);
            for (const int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO})
                ::dup2(slave, fd);
        };
    }

    // Everything shown on the screen so far.
    QByteArray screen() {
        char buffer[1024];
        ssize_t n = 0;
        while ((n = ::read(m_master, buffer, sizeof buffer)) > 0)
            m_screen.append(buffer, n);
        return m_screen;
    }
    void type(const QByteArray& keys) {
        QCOMPARE(::write(m_master, keys.constData(), size_t(keys.size())), keys.size());
    }
    // The window's size, as a terminal emulator sets it.
    bool setColumns(int columns) {
        winsize size{};
        size.ws_row = 24;
        size.ws_col = static_cast<unsigned short>(columns);
        return ::ioctl(m_master, TIOCSWINSZ, &size) == 0;
    }
    bool echoes() const {
        termios settings{};
        return ::tcgetattr(m_slave, &settings) == 0 && (settings.c_lflag & ECHO) != 0;
    }

private:
    int m_master = -1;
    int m_slave = -1;
    QByteArray m_screen;
};

} // namespace

class CliTerminalTest : public QObject {
    Q_OBJECT
private slots:
    // clear asks before the port is opened: anything but yes leaves the
    // reader untouched.
    void clearAsks_data() {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("frames");
        QTest::newRow("Enter") << QByteArray("\r") << 1 << "";
        QTest::newRow("n") << QByteArray("n\r") << 1 << "";
        QTest::newRow("y") << QByteArray("y\r") << 0 << "V\\r p\\r cl\\r";
    }
    void clearAsks() {
        QFETCH(QByteArray, answer);
        QFETCH(int, exitCode);
        QFETCH(QString, frames);
        sim::SimReader sim;
        quick(sim);
        Terminal terminal;
        QVERIFY(terminal.ok());
        Cli cli;
        cli.setChildSetup(terminal.asControllingTerminal());
        cli.start({"clear", "--port", QString::fromStdString(sim.portName())});
        QTRY_VERIFY_WITH_TIMEOUT(terminal.screen().endsWith("[y/N] "), 20000);
        QVERIFY2(sim.received().empty(), qPrintable(framesOf(sim)));
        terminal.type(answer);
        const CliRun run = cli.finish();
        QVERIFY2(run.exitCode == exitCode, terminal.screen().constData());
        QTRY_COMPARE_WITH_TIMEOUT(framesOf(sim), frames, 10000);
        if (exitCode == 0)
            QTRY_VERIFY(terminal.screen().endsWith("Reader Data Cleared\r\n"));
    }

    // The passwords are asked on the terminal with echo off while each
    // question waits, and nothing typed shows; the new one is asked twice,
    // and two that differ send nothing.
    void passwordPrompts_data() {
        QTest::addColumn<QByteArray>("again");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("frames");
        QTest::addColumn<QByteArray>("said"); // shown after the questions
        QTest::newRow("the same") << QByteArray("Qz7") << 0 << "V\\r p\\r \\0$     Qz7  \\r p\\r"
                                  << QByteArray("Password protected: YES\r\n");
        QTest::newRow("differ") << QByteArray("Qz8") << 2 << ""
                                << QByteArray("quar-zt-cli: the two new passwords differ\r\n");
    }
    void passwordPrompts() {
        QFETCH(QByteArray, again);
        QFETCH(int, exitCode);
        QFETCH(QString, frames);
        QFETCH(QByteArray, said);
        sim::SimReader sim;
        quick(sim);
        Terminal terminal;
        QVERIFY(terminal.ok());
        QVERIFY(terminal.echoes());
        Cli cli;
        cli.setChildSetup(terminal.asControllingTerminal());
        cli.start({"password", "--port", QString::fromStdString(sim.portName())});
        const std::pair<QByteArray, QByteArray> questions[] = {
            {"Current password: ", ""}, {"New password: ", "Qz7"}, {"New password again: ", again}};
        QByteArray shown;
        for (const auto& [question, typed] : questions) {
            shown += question;
            // Typed only once asked: echo goes off with what was typed before.
            QTRY_COMPARE_WITH_TIMEOUT(terminal.screen(), shown, 20000);
            QVERIFY2(!terminal.echoes(), question.constData());
            terminal.type(typed + '\r');
            // The line's end alone shows.
            shown += "\r\n";
        }
        const CliRun run = cli.finish();
        QCOMPARE(run.exitCode, exitCode);
        QTRY_COMPARE(terminal.screen(), shown + said);
        QVERIFY(terminal.echoes());
        QTRY_COMPARE_WITH_TIMEOUT(framesOf(sim), frames, 10000);
    }

    // A signal while a password question waits ends the run with the
    // signal's code and the terminal's echo back on; nothing was sent.
    void signalAtThePrompt_data() {
        QTest::addColumn<int>("signal");
        QTest::addColumn<bool>("typed"); // Ctrl-C on the terminal, else kill
        QTest::newRow("Ctrl-C") << SIGINT << true;
        QTest::newRow("SIGTERM") << SIGTERM << false;
        QTest::newRow("SIGHUP") << SIGHUP << false;
    }
    void signalAtThePrompt() {
        QFETCH(int, signal);
        QFETCH(bool, typed);
        sim::SimReader sim;
        quick(sim);
        Terminal terminal;
        QVERIFY(terminal.ok());
        Cli cli;
        cli.setChildSetup(terminal.asControllingTerminal());
        cli.start({"password", "--port", QString::fromStdString(sim.portName())});
        QTRY_VERIFY_WITH_TIMEOUT(terminal.screen().endsWith("Current password: "), 20000);
        QVERIFY(!terminal.echoes());
        if (typed)
            terminal.type("\x03");
        else
            QCOMPARE(::kill(cli.pid(), signal), 0);
        const CliRun run = cli.finish();
        QVERIFY2(run.exitCode == 128 + signal, terminal.screen().constData());
        QVERIFY(terminal.echoes());
        QVERIFY(portReleased(sim));
        QVERIFY(noLockLeft(sim));
        QVERIFY2(sim.received().empty(), qPrintable(framesOf(sim)));
    }

    // collect's progress on a narrow terminal: a line per reader that fits
    // the width, and each redraw backs up exactly over the rows drawn, while
    // the names are long.
    void collectProgressFitsTheWidth() {
        std::vector<std::unique_ptr<sim::SimReader>> readers;
        Cli cli;
        const QString out = cli.path(QStringLiteral("out"));
        QVERIFY(QDir().mkpath(out));
        QStringList args{"collect", "--out", out};
        for (int i = 1; i <= 2; ++i) {
            sim::ReaderState state;
            for (int r = 1; r <= 40; ++r)
                state.records.push_back("R" + std::to_string(1000 + r));
            readers.push_back(std::make_unique<sim::SimReader>(state)); // paced
            const QString link = cli.path(
                QStringLiteral("usb-Long_Maker_Name_Serial_Adapter_SIM%1-if00-port0").arg(i));
            QVERIFY(QFile::link(QString::fromStdString(readers.back()->portName()), link));
            args << QStringLiteral("--port") << link;
        }
        Terminal terminal;
        QVERIFY(terminal.ok());
        QVERIFY(terminal.setColumns(40));
        cli.setChildSetup(terminal.asControllingTerminal());
        cli.start(args);
        const CliRun run = cli.finish();
        QCOMPARE(run.exitCode, 0);
        QTRY_VERIFY(terminal.screen().contains("2 readers: 2 done"));
        // The report follows on lines of its own, with no escape sequences.
        const QByteArray screen = terminal.screen();
        static const QRegularExpression up(QStringLiteral("\x1b\\[(\\d+)A"));
        int redraws = 0;
        for (auto it = up.globalMatch(QString::fromLatin1(screen)); it.hasNext(); ++redraws)
            QCOMPARE(it.next().captured(1), QStringLiteral("2"));
        QVERIFY2(redraws > 0, screen.constData());
        const QList<QByteArray> drawn = screen.split('\x1b');
        int lines = 0;
        for (const QByteArray& part : drawn) {
            if (!part.startsWith("[2K"))
                continue;
            const QByteArray line = part.mid(3, part.indexOf('\r', 3) - 3);
            QVERIFY2(line.size() <= 39, line.constData());
            QVERIFY2(QRegularExpression(QStringLiteral("  Records: \\d{5}$"))
                         .match(QString::fromLatin1(line))
                         .hasMatch(),
                     line.constData());
            ++lines;
        }
        QCOMPARE(lines, 2 * (redraws + 1));
    }

    // --password-stdin reads a pipe or a file: a terminal would show the
    // passwords as they are typed.
    void passwordStdinRefusesATerminal() {
        sim::SimReader sim;
        quick(sim);
        Terminal terminal;
        QVERIFY(terminal.ok());
        Cli cli;
        cli.setChildSetup(terminal.asControllingTerminal());
        cli.start(
            {"password", "--password-stdin", "--port", QString::fromStdString(sim.portName())});
        const CliRun run = cli.finish();
        QCOMPARE(run.exitCode, 2);
        QTRY_VERIFY(terminal.screen().contains("--password-stdin reads a pipe or a file, not a "
                                               "terminal"));
        QVERIFY(sim.received().empty());
    }
};

QTEST_GUILESS_MAIN(CliTerminalTest)
#include "cli_terminal_test.moc"
