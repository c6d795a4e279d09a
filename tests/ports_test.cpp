// The devices behind the port choices, without the window: where each comes
// from, the ports offered and in what order, their stable names, and what
// the operator is told about them.

#include "adapter_facts.h"
#include "device_check.h"
#include "device_settings.h"
#include "fake_device_tree.h"
#include "outcome_words.h"
#include "platform_words.h"
#include "port_entries.h"
#include "port_options.h"
#include "port_settings.h"
#include "printable.h"
#include "scratch_pty.h"
#include "user_settings.h"

#include <QCommandLineParser>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using OptionalLock = std::optional<serial::PortLock>;
Q_DECLARE_METATYPE(serial::OpenError)
Q_DECLARE_METATYPE(OptionalLock)
using OptionalBytes = std::optional<QByteArray>;
Q_DECLARE_METATYPE(OptionalBytes)

namespace {

const QString ftdi = QStringLiteral("usb-FTDI_FT232R_USB_UART_A12345-if00-port0");
const QString prolific = QStringLiteral("usb-Prolific_USB-Serial_Controller-if00-port0");

// A made-up /dev: device nodes as empty files, and a by-id folder whose
// links point at them the way udev's do (relative, one folder up).
struct FakeDev {
    FakeDev() {
        QDir root(dir.path());
        root.mkpath(QStringLiteral("dev"));
        root.mkpath(QStringLiteral("by-id"));
        // ttyV0 is there but not listed, like a pseudo-terminal.
        for (const char* node :
             {"ttyUSB0", "ttyUSB1", "ttyUSB10", "ttyACM0", "ttyS0", "ttyS1", "ttyV0"}) {
            QFile file(this->node(node));
            file.open(QIODevice::WriteOnly);
        }
        link(ftdi, "ttyUSB0");
        link(prolific, "ttyUSB10");
    }
    void link(const QString& name, const char* node) const {
        QFile::link(QStringLiteral("../dev/") + QLatin1String(node),
                    path(QStringLiteral("by-id/") + name));
    }
    // The canonical form: what the code compares with resolves links.
    QString path(const QString& relative) const {
        return QFileInfo(dir.path()).canonicalFilePath() + QLatin1Char('/') + relative;
    }
    QString node(const char* name) const {
        return path(QStringLiteral("dev/") + QLatin1String(name));
    }
    QString byIdRoot() const { return path(QStringLiteral("by-id")); }
    // Replaces %dev and %id in an expected text with the folders' paths.
    QString expand(QString text) const {
        return text.replace(QStringLiteral("%dev"), path(QStringLiteral("dev")))
            .replace(QStringLiteral("%id"), byIdRoot());
    }

    // Listed in no particular order, as a system may.
    QList<ports::PortDescription> listed() const {
        ports::PortDescription s0{node("ttyS0"), {}, {}, {}, {}, {}};
        ports::PortDescription s1{node("ttyS1"), {}, {}, {}, {}, {}};
        ports::PortDescription ftdi{node("ttyUSB0"),
                                    QStringLiteral("FT232R USB UART"),
                                    QStringLiteral("FTDI"),
                                    QStringLiteral("A12345"),
                                    0x0403,
                                    0x6001};
        ports::PortDescription prolific{node("ttyUSB10"),
                                        QStringLiteral("USB-Serial Controller"),
                                        QStringLiteral("Prolific"),
                                        {},
                                        0x067b,
                                        0x2303};
        ports::PortDescription acm{node("ttyACM0"), QStringLiteral("Reader cradle"), {}, {}, 0x1234,
                                   0x0001};
        ports::PortDescription plain{node("ttyUSB1"), {}, {}, {}, 0x1a86, 0x7523};
        return {s1, prolific, s0, ftdi, plain, acm};
    }

    QTemporaryDir dir;
};

QString kindName(ports::PortEntry::Kind kind) {
    switch (kind) {
    case ports::PortEntry::Kind::Adapter:
        return QStringLiteral("adapter");
    case ports::PortEntry::Kind::BuiltIn:
        return QStringLiteral("built-in");
    case ports::PortEntry::Kind::Unlisted:
        return QStringLiteral("unlisted");
    case ports::PortEntry::Kind::NotConnected:
        return QStringLiteral("not connected");
    }
    return {};
}

// "kind device [node] *" per entry, * marking the current one.
QStringList summary(const QList<ports::PortEntry>& entries) {
    QStringList out;
    for (const ports::PortEntry& e : entries) {
        QString line = kindName(e.kind) + QLatin1Char(' ') + e.device;
        if (!e.node.isEmpty())
            line += QStringLiteral(" [%1]").arg(e.node);
        if (e.current)
            line += QStringLiteral(" *");
        out << line;
    }
    return out;
}

} // namespace

class PortsTest : public QObject {
    Q_OBJECT
    // Devices to name: the test's own pseudo-terminals, never a real port.
    ScratchPty pty1, pty2, pty3;

    // Replaces %pty with pty1's path and %pts with its name under /dev/.
    QString expandPty(QString text) const {
        return text.replace(QStringLiteral("%pty"), pty1.path())
            .replace(QStringLiteral("%pts"), pty1.path().mid(5));
    }

private slots:
    void initTestCase() {
        QStandardPaths::setTestModeEnabled(true);
        QFile::remove(config::userSettings()->fileName());
    }
    void cleanupTestCase() { QFile::remove(config::userSettings()->fileName()); }

    // Each system's texts name its own devices and stop requests: Linux's
    // exactly as ever (other suites and the manual page hold them), Windows'
    // with COM ports, Ctrl+C and Ctrl+Break and nothing of /dev or signals.
    void platformTexts_data() {
        using words::Platform;
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("exactly"); // empty: Windows, held to the words below
        QTest::addColumn<QStringList>("words");
        const QString com10 = QStringLiteral("\\\\.\\COM10");
        QTest::newRow("--com1, Linux")
            << words::portOptionHelp(1, Platform::Posix)
            << "Comm Port 1 opens DEVICE for this run (for example /dev/ttyUSB0, COM3), whatever "
               "the settings file says."
            << QStringList();
        QTest::newRow("--com2, Windows") << words::portOptionHelp(2, Platform::Windows) << QString()
                                         << QStringList{"Comm Port 2", "COM3", com10};
        QTest::newRow("device dialog, Linux")
            << words::devicePrompt(1, Platform::Posix)
            << "Device for Comm Port 1 (a path such as /dev/ttyUSB0, or a port name such as "
               "COM3):"
            << QStringList();
        QTest::newRow("device dialog, Windows")
            << words::devicePrompt(2, Platform::Windows) << QString()
            << QStringList{"Comm Port 2", "COM3", com10};
        QTest::newRow("--port, Linux") << words::portHelp(Platform::Posix)
                                       << "Open exactly this serial device." << QStringList();
        QTest::newRow("--port, Windows")
            << words::portHelp(Platform::Windows) << QString() << QStringList{"COM3", com10};
        QTest::newRow("--all, Linux")
            << words::allAdaptersHelp(Platform::Posix)
            << "collect: every USB adapter with a stable name (never a built-in port)."
            << QStringList();
        QTest::newRow("--all, Windows") << words::allAdaptersHelp(Platform::Windows) << QString()
                                        << QStringList{"USB", "never a built-in port"};
        QTest::newRow("--by-id, Linux")
            << words::byIdHelp(Platform::Posix)
            << "collect --all, ports --probe: look for stable names in this folder instead of "
               "/dev/serial/by-id."
            << QStringList();
        QTest::newRow("--by-id, Windows") << words::byIdHelp(Platform::Windows) << QString()
                                          << QStringList{"folder", "USB adapters"};
        QTest::newRow("stop codes, Linux")
            << words::stopExitCodes(Platform::Posix)
            << "  129  SIGHUP, 130 SIGINT, 143 SIGTERM: stopped at once, port closed\n"
            << QStringList();
        QTest::newRow("stop codes, Windows")
            << words::stopExitCodes(Platform::Windows) << QString()
            << QStringList{"130  Ctrl+C", "149 Ctrl+Break", "143 the console closed",
                           "port closed\n"};
        // What watch's last line names as the stop.
        QTest::newRow("stop, Linux")
            << words::stopName(15, Platform::Posix) << "signal 15" << QStringList();
        QTest::newRow("Ctrl+C, Windows")
            << words::stopName(2, Platform::Windows) << "Ctrl+C" << QStringList();
        QTest::newRow("Ctrl+Break, Windows")
            << words::stopName(21, Platform::Windows) << "Ctrl+Break" << QStringList();
    }
    void platformTexts() {
        QFETCH(QString, text);
        QFETCH(QString, exactly);
        QFETCH(QStringList, words);
        if (!exactly.isEmpty())
            QCOMPARE(text, exactly);
        for (const QString& w : words)
            QVERIFY2(text.contains(w), qPrintable(text));
        if (exactly.isEmpty()) {
            QVERIFY2(!text.contains(QStringLiteral("/dev")), qPrintable(text));
            QVERIFY2(!text.contains(QStringLiteral("SIG")), qPrintable(text));
        }
        // Lines of their own (the parser wraps only the options') fit a
        // terminal of 80 columns.
        if (text.contains(QLatin1Char('\n'))) {
            for (const QString& line : text.split(QLatin1Char('\n')))
                QVERIFY2(line.size() <= 79, qPrintable(line));
        }
    }

    // Paths and devices as each system writes them, in the reports and on
    // the terminal: Linux's bytes as they were, with a backslash doubled so
    // that \xhh stays unambiguous; Windows' with backslashes, once each.
    void shownNames_data() {
        QTest::addColumn<bool>("windows");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("native");
        QTest::addColumn<QString>("shown");
        QTest::newRow("Linux path") << false << "/data/x.txt"
                                    << "/data/x.txt"
                                    << "/data/x.txt";
        QTest::newRow("Linux backslash, control") << false << "/data/a\\b\x1b"
                                                  << "/data/a\\b\x1b"
                                                  << "/data/a\\\\b\\x1b";
        QTest::newRow("Windows path") << true << "C:/data/readers/x.txt"
                                      << "C:\\data\\readers\\x.txt"
                                      << "C:\\data\\readers\\x.txt";
        QTest::newRow("Windows, both forms") << true << "C:\\data/x.txt"
                                             << "C:\\data\\x.txt"
                                             << "C:\\data\\x.txt";
        QTest::newRow("COM3") << true << "COM3"
                              << "COM3"
                              << "COM3";
        QTest::newRow("COM10") << true << "\\\\.\\COM10"
                               << "\\\\.\\COM10"
                               << "\\\\.\\COM10";
        QTest::newRow("Windows share, control") << true << "//server/share/x\ty.txt"
                                                << "\\\\server\\share\\x\ty.txt"
                                                << "\\\\server\\share\\x\\x09y.txt";
    }
    void shownNames() {
        QFETCH(bool, windows);
        QFETCH(QString, name);
        QFETCH(QString, native);
        QFETCH(QString, shown);
        const auto platform = windows ? words::Platform::Windows : words::Platform::Posix;
        QCOMPARE(words::nativePath(name, platform), native);
        QCOMPARE(cli::shownName(name, platform), shown);
    }

    // An option beats the settings file, which beats the default, for each
    // choice on its own.
    void precedence_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("stored1");
        QTest::addColumn<QString>("stored2");
        QTest::addColumn<QString>("com1");
        QTest::addColumn<QString>("com2");
        const QString d1 = ports::defaultPortTable().com1, d2 = ports::defaultPortTable().com2;
        QTest::newRow("nothing configured") << QStringList() << ""
                                            << "" << d1 << d2;
        const QString a = pty1.path(), b = pty2.path(), c = pty3.path();
        QTest::newRow("settings") << QStringList() << a << b << a << b;
        QTest::newRow("one remembered") << QStringList() << "" << b << d1 << b;
        QTest::newRow("option over settings") << QStringList{"--com1", c} << a << b << c << b;
        QTest::newRow("option over default") << QStringList{"--com2=COM7"} << ""
                                             << "" << d1 << "COM7";
        QTest::newRow("both options")
            << QStringList{"--com2", "/dev/b", "--com1", "/dev/a"} << "/dev/x"
            << "/dev/y"
            << "/dev/a"
            << "/dev/b";
        QTest::newRow("blank remembered value") << QStringList() << "  "
                                                << "" << d1 << d2;
    }
    void precedence() {
        QFETCH(QStringList, arguments);
        QFETCH(QString, stored1);
        QFETCH(QString, stored2);
        QFETCH(QString, com1);
        QFETCH(QString, com2);
        {
            const auto settings = config::userSettings();
            settings->clear();
            if (!stored1.isEmpty())
                config::rememberDevice(*settings, 1, stored1);
            if (!stored2.isEmpty())
                config::rememberDevice(*settings, 2, stored2);
        }
        QCommandLineParser parser;
        ports::addPortOptions(parser);
        QVERIFY(parser.parse(QStringList{QStringLiteral("quar-zt")} + arguments));

        // A fresh reader of the file, as the next start would be.
        const auto settings = config::userSettings();
        const ports::PortTable table =
            ports::resolvePortTable(ports::portOptions(parser), *settings);
        QCOMPARE(table.com1, com1);
        QCOMPARE(table.com2, com2);
    }

    // What the settings file may hold for a run to follow it: nothing at
    // all is fine (the default then applies); anything it cannot be sure
    // of is a problem, never a reason to fall back.
    void settingsProblem_data() {
        QTest::addColumn<QByteArray>("contents"); // <none>: no file; <folder>: a folder
        QTest::addColumn<int>("port");
        QTest::addColumn<QString>("problem");
        QTest::newRow("no file") << QByteArray("<none>") << 1 << "";
        QTest::newRow("no key for the port") << QByteArray("[ports]\ncom2=/dev/x\n") << 1 << "";
        QTest::newRow("blank value") << QByteArray("[ports]\ncom1=\n") << 1 << "";
        QTest::newRow("comments, CR LF")
            << QByteArray("; mine\r\n[ports]\r\ncom1=/dev/x\r\n") << 1 << "";
        QTest::newRow("a list for the other port")
            << QByteArray("[ports]\ncom1=/dev/x\ncom2=a,b\n") << 1 << "";
        QTest::newRow("a folder") << QByteArray("<folder>") << 1 << "it is a folder, not a file";
        QTest::newRow("# comment") << QByteArray("# mine\n[ports]\ncom1=/dev/x\n") << 1
                                   << "line 1 is none of key=value, [section] or ; comment";
        QTest::newRow("a list") << QByteArray("[ports]\ncom2=a,b\n") << 2
                                << "com2 holds a list (a, b), not one device path; put a path "
                                   "with a comma in double quotes";
        QTest::newRow("a number of the INI reader's own")
            << QByteArray("[ports]\ncom1=@Variant(\\0\\0\\0\\x2\\0\\0\\0\\x1)\n") << 1
            << "com1 holds no device path";
    }
    void settingsProblem() {
        QFETCH(QByteArray, contents);
        QFETCH(int, port);
        QFETCH(QString, problem);
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("quar-zt.ini"));
        if (contents == "<folder>") {
            QVERIFY(QDir().mkpath(file));
        } else if (contents != "<none>") {
            QFile f(file);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(contents);
        }
        const QSettings settings(file, QSettings::IniFormat);
        QCOMPARE(config::settingsProblem(settings, port), problem);
    }

    // "Other device…" takes a character device only, through links too.
    void characterDevice_data() {
        QTest::addColumn<QString>("device"); // %pty, %dir: the test's own
        QTest::addColumn<QString>("problem");
        QTest::newRow("pseudo-terminal") << "%pty"
                                         << "";
        QTest::newRow("link to it") << "%dir/by-id-link"
                                    << "";
        QTest::newRow("folder") << "%dir"
                                << "it is a folder";
        QTest::newRow("plain file") << "%dir/file"
                                    << "it is not a character device";
        QTest::newRow("missing") << "%dir/ttyUSB9"
                                 << "No such file or directory";
        QTest::newRow("port name") << "COM3"
                                   << "not a path: a serial device is a path such as /dev/ttyUSB0";
    }
    void characterDevice() {
        QFETCH(QString, device);
        QFETCH(QString, problem);
        QTemporaryDir dir;
        QFile file(dir.filePath(QStringLiteral("file")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        QVERIFY(QFile::link(pty1.path(), dir.filePath(QStringLiteral("by-id-link"))));
        device.replace(QStringLiteral("%pty"), pty1.path())
            .replace(QStringLiteral("%dir"), dir.path());
        QCOMPARE(ports::characterDeviceProblem(device), problem);
    }

    // A built-in port is known by what the system says of the device a name
    // leads to, never by the name, and without opening it.
    void builtInPort_data() {
        QTest::addColumn<QString>("device"); // %builtin, %pty, %dir: the test's own
        QTest::addColumn<bool>("builtIn");
        QTest::newRow("a built-in port") << "%builtin" << true;
        QTest::newRow("a link to it, named as an adapter") << "%dir/usb-X-if00-port0" << true;
        QTest::newRow("pseudo-terminal") << "%pty" << false;
        QTest::newRow("a link to one") << "%dir/by-id-link" << false;
        QTest::newRow("missing") << "%dir/ttyS9" << false;
    }
    void builtInPort() {
        QFETCH(QString, device);
        QFETCH(bool, builtIn);
        // pty2 stands for a machine's own port in a device tree of the test's.
        FakeDeviceTree tree;
        QVERIFY(tree.addBuiltIn(pty2.path()));
        QTemporaryDir dir;
        QVERIFY(QFile::link(pty2.path(), dir.filePath(QStringLiteral("usb-X-if00-port0"))));
        QVERIFY(QFile::link(pty1.path(), dir.filePath(QStringLiteral("by-id-link"))));
        device.replace(QStringLiteral("%builtin"), pty2.path())
            .replace(QStringLiteral("%pty"), pty1.path())
            .replace(QStringLiteral("%dir"), dir.path());
        QCOMPARE(ports::builtInPortIn(device, tree.root()), builtIn);
    }

    // What the listing tells of an adapter, from the kernel's records of it
    // alone: the driver, ids and serial number, and the latency timer, said
    // to be too high with the way to lower it when it is above 2 ms.
    void adapterFacts_data() {
        QTest::addColumn<QString>("driver");
        QTest::addColumn<bool>("usbSerial");
        QTest::addColumn<OptionalBytes>("serial");
        QTest::addColumn<OptionalBytes>("latencyTimer");
        QTest::addColumn<QString>("identity"); // the line's words before the facts
        QTest::addColumn<QString>("state");
        QTest::addColumn<int>("ms"); // -1: none known
        QTest::addColumn<QString>("problem");
        QTest::addColumn<QString>("text"); // %timer: the file read; %rule: the udev rule
        const OptionalBytes none;
        QTest::newRow("ftdi_sio at 16 ms")
            << "ftdi_sio" << true << OptionalBytes("A12345") << OptionalBytes("16")
            << "FT232R USB UART, FTDI, serial A12345, USB 0403:6001"
            << "high" << 16 << ""
            << "driver ftdi_sio, latency timer 16 ms: above 2 ms and not lowered; lower it "
               "with the udev rule %rule, or until the adapter is unplugged: echo 1 | sudo tee "
               "%timer";
        QTest::newRow("ftdi_sio lowered")
            << "ftdi_sio" << true << OptionalBytes("A12345") << OptionalBytes("1") << ""
            << "low" << 1 << ""
            << "driver ftdi_sio, USB 0403:6001, serial A12345, latency timer 1 ms";
        QTest::newRow("at 2 ms, not above")
            << "ftdi_sio" << true << none << OptionalBytes("2") << ""
            << "low" << 2 << ""
            << "driver ftdi_sio, USB 0403:6001, latency timer 2 ms";
        QTest::newRow("cp210x, no timer")
            << "cp210x" << true << OptionalBytes("0001") << none << "serial 00012, USB 0403:6001"
            << "none" << -1 << ""
            << "driver cp210x, serial 0001";
        QTest::newRow("cdc_acm, the interface")
            << "cdc_acm" << false << OptionalBytes("R-77") << none << ""
            << "none" << -1 << ""
            << "driver cdc_acm, USB 0403:6001, serial R-77";
        QTest::newRow("timer unreadable")
            << "ftdi_sio" << true << none << OptionalBytes("<folder>") << ""
            << "unreadable" << -1 << "Is a directory"
            << "driver ftdi_sio, USB 0403:6001, latency timer unknown (Is a directory)";
        QTest::newRow("timer not a number")
            << "ftdi_sio" << true << none << OptionalBytes("16 ms\x1b") << ""
            << "unreadable" << -1 << "latency_timer holds no number of milliseconds"
            << "driver ftdi_sio, USB 0403:6001, latency timer unknown (latency_timer holds no "
               "number of milliseconds)";
        // The serial number is the adapter's own text: shown, never obeyed.
        QTest::newRow("control characters in the serial")
            << "ch341" << true << OptionalBytes("A\x1b[2J\x07\x7f") << none << ""
            << "none" << -1 << ""
            << "driver ch341, USB 0403:6001, serial A\\x1b[2J\\x07\\x7f";
    }
    void adapterFacts() {
        QFETCH(QString, driver);
        QFETCH(bool, usbSerial);
        QFETCH(OptionalBytes, serial);
        QFETCH(OptionalBytes, latencyTimer);
        QFETCH(QString, identity);
        QFETCH(QString, state);
        QFETCH(int, ms);
        QFETCH(QString, problem);
        QFETCH(QString, text);
        FakeDeviceTree tree;
        QVERIFY(tree.addUsbAdapter({QStringLiteral("ttyUSB3"), QStringLiteral("pl2303"), true,
                                    "067b", "2303", QByteArray("OTHER"), QByteArray("16")}));
        QVERIFY(tree.addUsbAdapter(
            {QStringLiteral("ttyUSB0"), driver, usbSerial, "0403", "6001", serial, latencyTimer}));
        // The device is the fake tree's, never looked up on this machine.
        const ports::AdapterFacts facts =
            ports::adapterFactsIn(QStringLiteral("/dev/ttyUSB0"), tree.root()); // the fake tree's
        QCOMPARE(facts.driver, driver);
        QCOMPARE(facts.vendorId, std::optional<quint16>(0x0403));
        QCOMPARE(facts.productId, std::optional<quint16>(0x6001));
        QCOMPARE(facts.serialNumber, QString::fromUtf8(serial.value_or(QByteArray())));
        QCOMPARE(ports::latencyState(facts), state);
        if (ms >= 0)
            QCOMPARE(facts.latencyMs, ms);
        QCOMPARE(facts.latencyProblem, problem);
        QCOMPARE(ports::factsText(facts, identity, words::Platform::Posix),
                 QString(text)
                     .replace(QStringLiteral("%rule"), ports::latencyRuleExample())
                     .replace(QStringLiteral("%timer"),
                              tree.root() + QStringLiteral("/class/tty/ttyUSB0/device/"
                                                           "latency_timer")));
        QVERIFY(ports::latencyRuleExample().endsWith(
            QStringLiteral("/examples/99-quar-zt-ftdi-latency.rules")));
    }

    // Nothing is known of a device the kernel keeps no adapter record for,
    // nor by a name outside /dev; the tree is never left for the machine's.
    void noAdapterFacts_data() {
        QTest::addColumn<QString>("device"); // %pty: the test's own
        QTest::newRow("pseudo-terminal") << "%pty";
        QTest::newRow("built-in port") << "/dev/ttyS4"; // in the fake tree only
        QTest::newRow("not under /dev") << "/tmp/ttyUSB0";
        QTest::newRow("not there") << "/dev/ttyUSB9"; // nor in the fake tree
    }
    void noAdapterFacts() {
        QFETCH(QString, device);
        FakeDeviceTree tree;
        QVERIFY(tree.addBuiltIn(QStringLiteral("/dev/ttyS4"))); // a fake tree's entry
        QVERIFY(tree.addUsbAdapter({QStringLiteral("ttyUSB0"), QStringLiteral("ftdi_sio"), true,
                                    "0403", "6001", QByteArray("A1"), QByteArray("16")}));
        const ports::AdapterFacts facts = ports::adapterFactsIn(expandPty(device), tree.root());
        QVERIFY(!facts.vendorId);
        QVERIFY(facts.serialNumber.isEmpty());
        QCOMPARE(ports::latencyState(facts), QStringLiteral("none"));
        QCOMPARE(ports::factsText(facts, {}, words::Platform::Posix),
                 facts.driver.isEmpty() ? QString() : QStringLiteral("driver ") + facts.driver);
    }

    // Windows' timer is the driver's, lowered by an administrator in the
    // Device Manager; nothing of Linux's files or rules is offered there.
    void windowsLatencyFix() {
        ports::AdapterFacts facts;
        facts.driver = QStringLiteral("FTSER2K");
        facts.latency = ports::AdapterFacts::Latency::Known;
        facts.latencyMs = 16;
        const QString text = ports::factsText(facts, {}, words::Platform::Windows);
        QCOMPARE(text, QStringLiteral("driver FTSER2K, latency timer 16 ms: above 2 ms and not "
                                      "lowered; lower it as an administrator in the Device "
                                      "Manager: the port's Properties, Port Settings, Advanced, "
                                      "Latency Timer (msec) 2"));
        facts.latencyMs = 2;
        QCOMPARE(ports::latencyFix(facts, words::Platform::Windows), QString());
    }

    // The file lands in the per-user configuration folder (the test one
    // here) with the documented section and keys.
    void settingsFile() {
        const auto settings = config::userSettings();
        settings->clear();
        config::rememberDevice(*settings, 1, QStringLiteral("/dev/serial/by-id/usb-X-port0"));
        config::rememberDevice(*settings, 2, QStringLiteral("COM4"));
        const QString file = settings->fileName();
        QVERIFY2(file.startsWith(
                     QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)),
                 qPrintable(file));
        QVERIFY(file.endsWith(QStringLiteral("/quar-zt/quar-zt.ini")));
        QFile ini(file);
        QVERIFY(ini.open(QIODevice::ReadOnly | QIODevice::Text));
        const QString text = QString::fromUtf8(ini.readAll());
        QVERIFY2(text.contains(QStringLiteral("[ports]\ncom1=/dev/serial/by-id/usb-X-port0\n"
                                              "com2=COM4\n")),
                 qPrintable(text));
        settings->clear();
    }

    // Adapters first, in the natural order of their nodes, each offered by
    // its stable name where it has one; then the built-in ports; then the
    // current device when nothing listed is it.
    void entries_data() {
        QTest::addColumn<QString>("current");
        QTest::addColumn<int>("currentRow"); // -1: the current device comes last
        QTest::addColumn<QString>("extra");  // that last entry
        QTest::newRow("stable name") << "%id/" + ftdi << 1 << "";
        QTest::newRow("node of an adapter with a stable name") << "%dev/ttyUSB0" << 1 << "";
        QTest::newRow("adapter without one") << "%dev/ttyUSB1" << 2 << "";
        QTest::newRow("built-in") << "%dev/ttyS1" << 5 << "";
        QTest::newRow("unplugged adapter") << "%id/usb-Gone_Adapter-if00-port0" << -1
                                           << "not connected %id/usb-Gone_Adapter-if00-port0 *";
        QTest::newRow("present, not listed") << "%dev/ttyV0" << -1 << "unlisted %dev/ttyV0 *";
        QTest::newRow("port name") << "COM3" << -1 << "not connected COM3 *";
        // A bare name is the device under /dev/.
        QTest::newRow("present, bare name") << "%pts" << -1 << "unlisted %pts *";
    }
    void entries() {
        QFETCH(QString, current);
        QFETCH(int, currentRow);
        QFETCH(QString, extra);
        FakeDev dev;
        QStringList expected = {
            "adapter %dev/ttyACM0", "adapter %id/" + ftdi + " [%dev/ttyUSB0]",
            "adapter %dev/ttyUSB1", "adapter %id/" + prolific + " [%dev/ttyUSB10]",
            "built-in %dev/ttyS0",  "built-in %dev/ttyS1",
        };
        if (currentRow >= 0)
            expected[currentRow] += QStringLiteral(" *");
        else
            expected << extra;
        for (QString& line : expected)
            line = expandPty(dev.expand(line));
        QCOMPARE(summary(ports::portEntries(dev.listed(), expandPty(dev.expand(current)),
                                            dev.byIdRoot())),
                 expected);
    }

    // The menu's lines show both names of an adapter and what identifies it.
    void entryText() {
        FakeDev dev;
        const auto entries =
            ports::portEntries(dev.listed(), QStringLiteral("COM3"), dev.byIdRoot());
        QCOMPARE(entries.size(), 7);
        QCOMPARE(entries[0].text(), dev.expand("%dev/ttyACM0  Reader cradle, USB 1234:0001"));
        QCOMPARE(entries[1].text(),
                 dev.expand("%id/" + ftdi +
                            "  (%dev/ttyUSB0)  FT232R USB UART, FTDI, serial A12345, "
                            "USB 0403:6001"));
        QCOMPARE(entries[2].text(), dev.expand("%dev/ttyUSB1  USB 1a86:7523"));
        QCOMPARE(entries[4].text(), dev.expand("%dev/ttyS0"));
        QCOMPARE(entries[6].text(), QStringLiteral("COM3  (not connected)"));
    }

    void opensText_data() {
        QTest::addColumn<QString>("device");
        QTest::addColumn<QString>("text");
        QTest::newRow("adapter") << "%dev/ttyUSB0"
                                 << "Opens %dev/ttyUSB0: FT232R USB UART, serial A12345";
        QTest::newRow("stable name")
            << "%id/" + ftdi
            << "Opens %id/" + ftdi + " (%dev/ttyUSB0): FT232R USB UART, serial A12345";
        QTest::newRow("nothing known") << "%dev/ttyS0"
                                       << "Opens %dev/ttyS0";
        QTest::newRow("not listed") << "%dev/ttyV0"
                                    << "Opens %dev/ttyV0";
        QTest::newRow("unplugged") << "%id/usb-Gone_Adapter-if00-port0"
                                   << "Opens %id/usb-Gone_Adapter-if00-port0: not connected";
        QTest::newRow("bare name") << "%pts"
                                   << "Opens %pts (%pty)";
        QTest::newRow("bare name, missing")
            << "quar-zt-none"
            << "Opens quar-zt-none (/dev/quar-zt-none): not connected";
    }
    void opensText() {
        QFETCH(QString, device);
        QFETCH(QString, text);
        FakeDev dev;
        QCOMPARE(ports::opensText(expandPty(dev.expand(device)), dev.listed()),
                 expandPty(dev.expand(text)));
    }

    void openFailureDetail_data() {
        QTest::addColumn<QString>("device");
        QTest::addColumn<QString>("node");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<serial::OpenError>("failure");
        QTest::addColumn<OptionalLock>("lock");
        QTest::addColumn<int>("group"); // serial::SerialGroup
        QTest::addColumn<QString>("detail");
        const QString a = pty1.path(), b = pty2.path();
        const OptionalLock none;
        QTest::newRow("missing")
            << a << a << "No such file or directory" << serial::OpenError::Other << none
            << int(serial::SerialGroup::Unknown)
            << QStringLiteral("Device: %1\nReason: No such file or directory").arg(a);
        QTest::newRow("permission, by stable name")
            << "/dev/serial/by-id/usb-X-port0" << a << "Permission denied"
            << serial::OpenError::PermissionDenied << none << int(serial::SerialGroup::Unknown)
            << QStringLiteral(
                   "Device: /dev/serial/by-id/usb-X-port0 (%1)\nReason: Permission denied\n"
                   "Fix: sudo adduser $USER dialout, then log out and in again.")
                   .arg(a);
        // The group's fix is offered to an account that lacks the group
        // only; one given it since the login is told to log in again.
        QTest::newRow("permission, in dialout since the login")
            << a << a << "Permission denied" << serial::OpenError::PermissionDenied << none
            << int(serial::SerialGroup::NotActive)
            << QStringLiteral("Device: %1\nReason: Permission denied\n"
                              "Fix: the account is in the group dialout, but this session is "
                              "not yet: log out and in again.")
                   .arg(a);
        QTest::newRow("permission, dialout held")
            << a << a << "Permission denied" << serial::OpenError::PermissionDenied << none
            << int(serial::SerialGroup::Active)
            << QStringLiteral("Device: %1\nReason: Permission denied").arg(a);
        QTest::newRow("permission, not in dialout")
            << a << a << "Permission denied" << serial::OpenError::PermissionDenied << none
            << int(serial::SerialGroup::NotMember)
            << QStringLiteral("Device: %1\nReason: Permission denied\n"
                              "Fix: sudo adduser $USER dialout, then log out and in again.")
                   .arg(a);
        QTest::newRow("held elsewhere")
            << b << ""
            << "Device or resource busy" << serial::OpenError::InUse << none
            << int(serial::SerialGroup::Unknown)
            << QStringLiteral("Device: %1\nReason: Device or resource busy\n"
                              "Another program may hold the port: fuser -v %1 names it.")
                   .arg(b);
        // A lock file that explains the refusal replaces the guess.
        QTest::newRow("locked, by a bare name")
            << a.mid(5) << a << "locked by PID 42 (term)" << serial::OpenError::InUse
            << OptionalLock(serial::PortLock{"/run/lock/LCK..x", 42, "term", {}})
            << int(serial::SerialGroup::Unknown)
            << QStringLiteral("Device: %1 (%2)\nReason: locked by PID 42 (term)\n"
                              "Lock file: /run/lock/LCK..x\nClose that program and try again.")
                   .arg(a.mid(5), a);
        QTest::newRow("lock file unreadable")
            << a << a << "its lock file cannot be read: it is a folder" << serial::OpenError::InUse
            << OptionalLock(serial::PortLock{"/run/lock/LCK..x", 0, {}, "it is a folder"})
            << int(serial::SerialGroup::Unknown)
            << QStringLiteral("Device: %1\nReason: its lock file cannot be read: it is a folder\n"
                              "Lock file: /run/lock/LCK..x\n"
                              "Fix: remove the lock file if no program uses the port.")
                   .arg(a);
        QTest::newRow("no device set") << ""
                                       << ""
                                       << "no such port" << serial::OpenError::Other << none
                                       << int(serial::SerialGroup::Unknown)
                                       << "Device: none is set for this port\nReason: no such port";
    }
    void openFailureDetail() {
        QFETCH(QString, device);
        QFETCH(QString, node);
        QFETCH(QString, reason);
        QFETCH(serial::OpenError, failure);
        QFETCH(OptionalLock, lock);
        QFETCH(QString, detail);
        QFETCH(int, group);
        QCOMPARE(words::openFailureDetail(
                     device, {failure, reason, node, lock, serial::SerialGroup(group)}),
                 detail);
    }
};

QTEST_GUILESS_MAIN(PortsTest)
#include "ports_test.moc"
