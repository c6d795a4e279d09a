// The port choices in the real window over pseudo-terminals: the context
// menu that maps a choice to a device and remembers it, what each choice
// says it opens, and what a failed open tells the operator.

#include "demo_ports.h"
#include "device_settings.h"
#include "messages.h"
#include "port_lock.h"
#include "port_settings.h"
#include "scratch_pty.h"
#include "settings_keys.h"
#include "user_settings.h"
#include "window_fixture.h"

#include <QAccessible>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDir>
#include <QMenu>
#include <QMessageBox>
#include <QSerialPort>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

namespace {

const QString kCannotOpen = QString::fromLatin1(words::messages::cannotOpenPort);

sim::ReaderState identifiedAs(const std::string& identification) {
    sim::ReaderState s;
    s.identification = identification;
    return s;
}

QString deviceOf(const sim::SimReader& reader) {
    return QString::fromStdString(reader.portName());
}

// reader1 as a USB adapter; no stable names (the by-id folder is empty).
struct Listed {
    explicit Listed(const sim::SimReader& reader) {
        ports::PortDescription adapter;
        adapter.device = deviceOf(reader);
        adapter.description = QStringLiteral("Reader cradle");
        adapter.serialNumber = QStringLiteral("42");
        adapter.vendorId = 0x1234;
        adapter.productId = 0x0001;
        ports::PortDescription builtIn;
        builtIn.device = QStringLiteral("/nonexistent/ttyS0");
        list = {builtIn, adapter};
    }
    ports::PortLister lister() {
        return [this] {
            ++calls;
            return list;
        };
    }
    QList<ports::PortDescription> list;
    int calls = 0;
    QTemporaryDir byId;
};

// The window as the utility builds it: devices resolved from the settings
// file, which a choice then writes.
void rebuild(WindowFixture& f, QSettings& settings, Listed& listed,
             const ports::PortTable& options = {}) {
    f.window.reset();
    f.window = std::make_unique<ui::QUAR_ZT>(
        ports::PortChoices(ports::resolvePortTable(options, settings,
                                                   {QStringLiteral("/nonexistent/tty1"),
                                                    QStringLiteral("/nonexistent/tty2")}),
                           &settings, listed.lister(), listed.byId.path()),
        [&f] { return f.now; }, f.dialogs, f.uploadFolder);
}

// What a menu offers: its lines, "*" before the checked one.
QStringList lines(const QMenu& menu) {
    QStringList out;
    for (QAction* a : menu.actions()) {
        if (!a->isSeparator())
            out << (a->isChecked() ? QStringLiteral("* ") : QString()) + a->text();
    }
    return out;
}

QAction* actionFor(const QMenu& menu, const QString& device) {
    for (QAction* a : menu.actions()) {
        if (a->data().toString() == device)
            return a;
    }
    return nullptr;
}

QAction* otherDeviceAction(const QMenu& menu) {
    return menu.findChild<QAction*>(QStringLiteral("OtherDevice"));
}

// Runs `send`, noting the name of any menu that pops up meanwhile and
// closing it again.
QString menuShownBy(const std::function<void()>& send) {
    QString shown;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
            shown = menu->objectName();
            menu->close();
        }
    });
    watch.start(10);
    send();
    return shown;
}

} // namespace

class PortChoiceTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        QStandardPaths::setTestModeEnabled(true);
        QFile::remove(config::userSettings()->fileName());
    }
    void cleanup() { QFile::remove(config::userSettings()->fileName()); }

    // A listed adapter chosen in the menu is what the next operation
    // opens, and what the next start of the utility opens too.
    void menuChoiceIsUsedAndRemembered() {
        WindowFixture f(identifiedAs("QUAR ZT SERIES  1 CRADLE"));
        Listed listed(f.reader1);
        const auto settings = config::userSettings();
        rebuild(f, *settings, listed);
        f.w().show();
        QVERIFY(QTest::qWaitForWindowExposed(&f.w()));
        QCOMPARE(listed.calls, 0); // starting lists nothing: listing may probe ports
        const QString pty = deviceOf(f.reader1);

        {
            const std::unique_ptr<QMenu> menu = f.w().portMenu().menuFor(1, f.c().Option1);
            QCOMPARE(lines(*menu),
                     (QStringList{pty + QStringLiteral("  Reader cradle, serial 42, "
                                                       "USB 1234:0001"),
                                  QStringLiteral("/nonexistent/ttyS0"),
                                  QStringLiteral("* /nonexistent/tty1  (not connected)"),
                                  QStringLiteral("Other device…")}));
            QCOMPARE(f.c().Option1->toolTip(),
                     QStringLiteral("Opens /nonexistent/tty1: not connected"));
            actionFor(*menu, pty)->trigger();

            const QString opens = QStringLiteral("Opens %1: Reader cradle, serial 42").arg(pty);
            QCOMPARE(f.c().Option1->toolTip(), opens);
            QCOMPARE(f.c().Label1->toolTip(), opens);
            QCOMPARE(QAccessible::queryAccessibleInterface(f.c().Option1)
                         ->text(QAccessible::Description),
                     opens);
            QCOMPARE(f.w().portMenu().menuFor(1, f.c().Option1)->actions().first()->isChecked(),
                     true);
        }

        // The next start: a new window from what the file holds.
        const auto nextStart = config::userSettings();
        rebuild(f, *nextStart, listed);
        QCOMPARE(f.w().portChoices().deviceFor(1), pty);
        QCOMPARE(f.w().portChoices().deviceFor(2), QStringLiteral("/nonexistent/tty2"));
        f.w().Command1_Click();
        QVERIFY(f.dialogs.messages.isEmpty());
        QCOMPARE(f.c().Text1->text(), QStringLiteral("QUAR ZT SERIES  1 CRADLE"));
        QVERIFY(f.reader2.received().empty());
    }

    // "Other device…" takes any serial device; a command-line device still wins
    // over what it remembered.
    void otherDevice() {
        WindowFixture f({}, identifiedAs("QUAR ZT SERIES  1 SECOND"));
        Listed listed(f.reader1);
        const auto settings = config::userSettings();
        rebuild(f, *settings, listed);
        const QString pty2 = deviceOf(f.reader2);

        QString askedWith;
        f.w().portMenu().setAskDevice([&](QWidget*, int port, const QString& current) {
            askedWith = QStringLiteral("%1 %2").arg(port).arg(current);
            return std::optional<QString>();
        });
        otherDeviceAction(*f.w().portMenu().menuFor(2, f.c().Label2))->trigger();
        QCOMPARE(askedWith, QStringLiteral("2 /nonexistent/tty2"));
        QCOMPARE(f.w().portChoices().deviceFor(2), QStringLiteral("/nonexistent/tty2"));

        f.w().portMenu().setAskDevice(
            [&](QWidget*, int, const QString&) { return std::optional(QLatin1Char(' ') + pty2); });
        otherDeviceAction(*f.w().portMenu().menuFor(2, f.c().Label2))->trigger();
        QCOMPARE(f.w().portChoices().deviceFor(2), pty2);
        QCOMPARE(config::rememberedDevice(*config::userSettings(), 2), pty2);
        QVERIFY(config::rememberedDevice(*config::userSettings(), 1).isEmpty());
        QCOMPARE(lines(*f.w().portMenu().menuFor(2, f.c().Label2)).filter(pty2),
                 QStringList{QStringLiteral("* ") + pty2});

        const auto nextStart = config::userSettings();
        rebuild(f, *nextStart, listed, {QString(), QStringLiteral("/nonexistent/option")});
        QCOMPARE(f.w().portChoices().deviceFor(2), QStringLiteral("/nonexistent/option"));
        rebuild(f, *nextStart, listed);
        f.c().Option2->setChecked(true);
        f.w().Command1_Click();
        QVERIFY(f.dialogs.messages.isEmpty());
        QCOMPARE(f.c().Text1->text(), QStringLiteral("QUAR ZT SERIES  1 SECOND"));
    }

    // "Other device…" refuses what cannot be a serial device, saying which
    // and why, and neither maps nor remembers it.
    void otherDeviceRefused_data() {
        QTest::addColumn<QString>("answer"); // %dir: a scratch folder
        QTest::addColumn<QString>("reason");
        QTest::newRow("folder") << "%dir"
                                << "it is a folder";
        QTest::newRow("plain file") << "%dir/notes.txt"
                                    << "it is not a character device";
        QTest::newRow("missing") << "/nonexistent/ttyUSB9"
                                 << "No such file or directory";
        QTest::newRow("no path") << "ttyUSB0"
                                 << "not a path: a serial device is a path such as /dev/ttyUSB0";
    }
    void otherDeviceRefused() {
        QFETCH(QString, answer);
        QFETCH(QString, reason);
        QTemporaryDir dir;
        QFile notes(dir.filePath(QStringLiteral("notes.txt")));
        QVERIFY(notes.open(QIODevice::WriteOnly));
        notes.close();
        answer.replace(QStringLiteral("%dir"), dir.path());
        WindowFixture f;
        Listed listed(f.reader1);
        const auto settings = config::userSettings();
        rebuild(f, *settings, listed);
        f.w().portMenu().setAskDevice(
            [&](QWidget*, int, const QString&) { return std::optional(answer); });
        otherDeviceAction(*f.w().portMenu().menuFor(2, f.c().Option2))->trigger();
        QCOMPARE(f.dialogs.messages,
                 QStringList{QStringLiteral("Cannot use %1 for Comm Port 2").arg(answer)});
        QCOMPARE(f.dialogs.details,
                 QStringList{QStringLiteral("Device: %1\nReason: %2").arg(answer, reason)});
        QCOMPARE(f.w().portChoices().deviceFor(2), QStringLiteral("/nonexistent/tty2"));
        QVERIFY(config::rememberedDevice(*config::userSettings(), 2).isEmpty());
    }

    // The demo's menu offers its two simulated readers and nothing of the
    // machine's; "Other device…" takes only them.
    void demoOffersOnlyItsReaders() {
        WindowFixture f;
        QTemporaryDir dir;
        QSettings demoSettings(dir.filePath(QStringLiteral("quar-zt-demo.ini")),
                               QSettings::IniFormat);
        f.window.reset();
        f.window = std::make_unique<ui::QUAR_ZT>(
            demo::portChoices(f.reader1, f.reader2, &demoSettings), [&f] { return f.now; },
            f.dialogs, f.uploadFolder);
        const QString sim1 = deviceOf(f.reader1), sim2 = deviceOf(f.reader2);
        // The readers come in the order of their device names, which the
        // system's pseudo-terminal numbers decide; "Other device…" is last.
        QStringList shown = lines(*f.w().portMenu().menuFor(1, f.c().Option1));
        QCOMPARE(shown.size(), 3);
        QCOMPARE(shown.takeLast(), QStringLiteral("Other device…"));
        shown.sort();
        QStringList expected{QStringLiteral("* %1  Simulated reader, sample records").arg(sim1),
                             QStringLiteral("%1  Simulated reader, password-protected").arg(sim2)};
        expected.sort();
        QCOMPARE(shown, expected);

        // A device that is not one of the demo's readers: refused unopened.
        const ScratchPty realDevice;
        {
            const QString device = realDevice.path();
            f.dialogs.messages.clear();
            f.w().portMenu().setAskDevice(
                [&](QWidget*, int, const QString&) { return std::optional(device); });
            otherDeviceAction(*f.w().portMenu().menuFor(1, f.c().Option1))->trigger();
            QCOMPARE(f.dialogs.messages,
                     QStringList{QStringLiteral("Cannot use %1 for Comm Port 1").arg(device)});
            QVERIFY2(f.dialogs.details.constLast().endsWith(
                         QStringLiteral("the demo opens only its simulated readers, %1 and %2")
                             .arg(sim1, sim2)),
                     qPrintable(f.dialogs.details.constLast()));
            QCOMPARE(f.w().portChoices().deviceFor(1), sim1);
        }
        QVERIFY(!demoSettings.contains(config::keys::port(1)));

        f.dialogs.messages.clear();
        f.w().portMenu().setAskDevice(
            [&](QWidget*, int, const QString&) { return std::optional(sim2); });
        otherDeviceAction(*f.w().portMenu().menuFor(1, f.c().Option1))->trigger();
        QVERIFY(f.dialogs.messages.isEmpty());
        QCOMPARE(f.w().portChoices().deviceFor(1), sim2);
    }

    // Right click on a choice or its caption, or the Menu key or Shift+F10
    // on the focused choice, pops up that choice's menu.
    void menuOpens_data() {
        QTest::addColumn<QString>("widget");
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("menu"); // "" for none
        QTest::newRow("right click, caption 1") << "Label1"
                                                << "mouse"
                                                << "PortMenu1";
        QTest::newRow("right click, option 2") << "Option2"
                                               << "mouse"
                                               << "PortMenu2";
        QTest::newRow("Menu key") << "Option1"
                                  << "menu key"
                                  << "PortMenu1";
        QTest::newRow("Shift+F10") << "Option2"
                                   << "shift+f10"
                                   << "PortMenu2";
        QTest::newRow("F10 alone") << "Option1"
                                   << "f10"
                                   << "";
        QTest::newRow("right click elsewhere") << "Label3"
                                               << "mouse"
                                               << "";
    }
    void menuOpens() {
        QFETCH(QString, widget);
        QFETCH(QString, how);
        QFETCH(QString, menu);
        WindowFixture f;
        f.w().show();
        QVERIFY(QTest::qWaitForWindowExposed(&f.w()));
        auto* target = f.w().findChild<QWidget*>(widget);
        QVERIFY(target);
        const QString shown = menuShownBy([&] {
            if (how == QLatin1String("mouse")) {
                QContextMenuEvent click(QContextMenuEvent::Mouse, QPoint(2, 2),
                                        target->mapToGlobal(QPoint(2, 2)));
                QApplication::sendEvent(target, &click);
            } else if (how == QLatin1String("menu key")) {
                QTest::keyClick(target, Qt::Key_Menu);
            } else if (how == QLatin1String("shift+f10")) {
                QTest::keyClick(target, Qt::Key_F10, Qt::ShiftModifier);
            } else {
                QTest::keyClick(target, Qt::Key_F10);
            }
        });
        QCOMPARE(shown, menu);
    }

    // While an operation waits for the reader the menu stays shut: its own
    // event loop would hold the wait up.
    void noMenuDuringAnOperation() {
        WindowFixture f(identifiedAs("QUAR ZT SERIES  1 SLOW"));
        f.reader1.setTurnaround(std::chrono::milliseconds(50));
        QString shown = QStringLiteral("(not tried)");
        const auto midway = whenReceived(f.reader1, "V\r", [&] {
            shown = menuShownBy([&] {
                QContextMenuEvent click(QContextMenuEvent::Mouse, QPoint(2, 2),
                                        f.c().Label2->mapToGlobal(QPoint(2, 2)));
                QApplication::sendEvent(f.c().Label2, &click);
            });
        });
        f.w().Command1_Click();
        QCOMPARE(shown, QString());
        QCOMPARE(f.c().Text1->text(), QStringLiteral("QUAR ZT SERIES  1 SLOW"));
        QVERIFY(f.dialogs.messages.isEmpty());
    }

    // The message keeps its text; the details say which device and why.
    void failedOpenSaysWhy_data() {
        QTest::addColumn<QString>("device"); // %pty: reader1's, held by another program
        QTest::addColumn<QString>("detail"); // %lock: its lock file
        QTest::newRow("missing") << "/nonexistent/ttyUSB0"
                                 << "Device: /nonexistent/ttyUSB0\n"
                                    "Reason: No such file or directory";
        QTest::newRow("no device set") << ""
                                       << "Device: none is set for this port\n"
                                          "Reason: no such port";
        // The holder's lock file explains the refusal.
        QTest::newRow("held elsewhere") << "%pty"
                                        << "Lock file: %lock\nClose that program and try again.";
    }
    void failedOpenSaysWhy() {
        QFETCH(QString, device);
        QFETCH(QString, detail);
        WindowFixture f;
        const QString pty = deviceOf(f.reader1);
        device.replace(QStringLiteral("%pty"), pty);
        detail.replace(QStringLiteral("%pty"), pty)
            .replace(QStringLiteral("%lock"), serial::portLockFile(pty));
        f.window = std::make_unique<ui::QUAR_ZT>(
            ports::PortTable{device, QString()}, [&f] { return f.now; }, f.dialogs, f.uploadFolder);
        QSerialPort holder(pty);
        if (device == pty)
            QVERIFY(holder.open(QIODevice::ReadWrite));

        f.w().Command1_Click();
        QCOMPARE(f.dialogs.messages, QStringList{kCannotOpen});
        if (device == pty)
            QVERIFY2(f.dialogs.details.value(0).endsWith(QLatin1Char('\n') + detail),
                     qPrintable(f.dialogs.details.value(0)));
        else
            QCOMPARE(f.dialogs.details, QStringList{detail});
        QVERIFY(f.reader1.received().empty());
    }

    // The real box: the text byte for byte, the rest behind its details.
    void realMessageBoxDetail() {
        ui::WidgetDialogs dialogs;
        const ScratchPty pty;
        const QString detail =
            QStringLiteral("Device: %1\nReason: Permission denied").arg(pty.path());
        QString text, shownDetail;
        QTimer watch;
        QObject::connect(&watch, &QTimer::timeout, [&] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                watch.stop();
                text = box->text();
                shownDetail = box->detailedText();
                box->accept();
            }
        });
        watch.start(10);
        dialogs.message(nullptr, kCannotOpen, detail);
        QCOMPARE(text, kCannotOpen);
        QCOMPARE(shownDetail, detail);
    }
};

QTEST_MAIN(PortChoiceTest)
#include "port_choice_test.moc"
