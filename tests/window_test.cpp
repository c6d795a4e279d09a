// The window as a whole: start-up state, PC clock, port choice and check,
// the real message boxes and save dialog.

#include "messages.h"
#include "operator_dialogs.h"
#include "pc_clock.h"
#include "tracing.h"
#include "window_fixture.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <pwd.h>
#include <unistd.h>

using Operation = void (ui::QUAR_ZT::*)();
Q_DECLARE_METATYPE(Operation)

namespace {
void addOperationRows() {
    QTest::addColumn<Operation>("operation");
    QTest::newRow("identification") << &ui::QUAR_ZT::Command1_Click;
    QTest::newRow("password") << &ui::QUAR_ZT::Command5_Click;
    QTest::newRow("read clock") << &ui::QUAR_ZT::Command6_Click;
    QTest::newRow("set clock") << &ui::QUAR_ZT::Command3_Click;
    QTest::newRow("parameters") << &ui::QUAR_ZT::Command2_Click;
    QTest::newRow("clear") << &ui::QUAR_ZT::Command9_Click;
    QTest::newRow("upload") << &ui::QUAR_ZT::Command8_Click;
}

// Runs `check` on the next modal dialog once it is up, then lets it go.
template <typename Dialog> void whenModal(std::function<void(Dialog*)> check) {
    auto* timer = new QTimer(qApp);
    QObject::connect(timer, &QTimer::timeout, [timer, check] {
        if (auto* d = qobject_cast<Dialog*>(QApplication::activeModalWidget())) {
            timer->stop();
            timer->deleteLater();
            check(d);
        }
    });
    timer->start(10);
}
} // namespace

class WindowTest : public QObject {
    Q_OBJECT
public:
    // Before the application exists, so that nothing ever reads or writes
    // the user's own settings.
    static void initMain() { QStandardPaths::setTestModeEnabled(true); }

private slots:
    void startUp() {
        WindowFixture f;
        QCOMPARE(f.c().Label8->text(), QString());
        QVERIFY(f.w().lastReply().isEmpty());
        QVERIFY(f.w().readerType().isEmpty());
        QVERIFY(f.w().uploadFile().isEmpty());
        QCOMPARE(f.w().operations().link().tickcount(), qint16(0));
        QVERIFY(!f.w().operations().link().timer1().isActive());
        QVERIFY(!f.w().operations().link().isOpen());
        QVERIFY(!f.w().testAttribute(Qt::WA_DeleteOnClose));
        // The first tick of the clock timer fills the PC clock label.
        QTRY_COMPARE_WITH_TIMEOUT(f.c().Label8->text(), QStringLiteral("03/05/2026  19:04:09"),
                                  10000);
        f.now = QDateTime(QDate(2027, 1, 1), QTime(0, 0, 0));
        QTRY_COMPARE_WITH_TIMEOUT(f.c().Label8->text(), QStringLiteral("01/01/2027  00:00:00"),
                                  10000);
    }

    void pcClockText_data() {
        QTest::addColumn<QDateTime>("now");
        QTest::addColumn<QString>("text");
        QTest::newRow("evening") << QDateTime(QDate(2026, 3, 5), QTime(19, 4, 9))
                                 << "03/05/2026  19:04:09";
        QTest::newRow("midnight") << QDateTime(QDate(2026, 1, 1), QTime(0, 0, 0))
                                  << "01/01/2026  00:00:00";
        QTest::newRow("last second")
            << QDateTime(QDate(2026, 12, 31), QTime(23, 59, 59)) << "12/31/2026  23:59:59";
    }
    void pcClockText() {
        QFETCH(QDateTime, now);
        QFETCH(QString, text);
        QCOMPARE(ops::pcClockText(now), text);
    }

    // With neither port chosen every operation stops at its first step.
    void portCheck_data() { addOperationRows(); }
    void portCheck() {
        QFETCH(Operation, operation);
        WindowFixture f;
        f.c().Text2->setText(QStringLiteral("40"));
        f.c().Option1->setAutoExclusive(false);
        f.c().Option1->setChecked(false);
        QVERIFY(!f.c().Option1->isChecked() && !f.c().Option2->isChecked());
        (f.w().*operation)();
        QCOMPARE(f.dialogs.messages, QStringList{QString::fromLatin1(words::messages::selectPort)});
        QVERIFY(f.dialogs.saveRequests.isEmpty());
        QVERIFY(f.reader1.received().empty() && f.reader2.received().empty());
    }

    // The second port choice talks to the second device.
    void secondPort_data() { addOperationRows(); }
    void secondPort() {
        QFETCH(Operation, operation);
        WindowFixture f;
        f.c().Text2->setText(QStringLiteral("40"));
        f.dialogs.savePath = QDir::temp().filePath(QStringLiteral("quar-zt-window-test.txt"));
        f.c().Option2->setChecked(true);
        QVERIFY(!f.c().Option1->isChecked());
        (f.w().*operation)();
        QVERIFY(f.reader1.received().empty());
        QVERIFY(f.reader2.received().rfind("V\r", 0) == 0);
        QFile::remove(*f.dialogs.savePath);
    }

    void absentPort_data() { addOperationRows(); }
    void absentPort() {
        QFETCH(Operation, operation);
        ScriptedDialogs dialogs;
        dialogs.savePath = QDir::temp().filePath(QStringLiteral("quar-zt-never-written.txt"));
        QFile::remove(*dialogs.savePath);
        ui::UploadFolder uploadFolder;
        ui::QUAR_ZT w(
            ports::PortTable{QStringLiteral("/nonexistent/tty1"),
                             QStringLiteral("/nonexistent/tty2")},
            [] { return QDateTime::currentDateTime(); }, dialogs, uploadFolder);
        w.controls().Text2->setText(QStringLiteral("40"));
        (w.*operation)();
        QCOMPARE(dialogs.messages.last(), QString::fromLatin1(words::messages::cannotOpenPort));
        QCOMPARE(dialogs.messages.count(QString::fromLatin1(words::messages::cannotOpenPort)), 1);
        QVERIFY(!w.operations().link().isOpen());
        QVERIFY(!QFile::exists(*dialogs.savePath));
    }

    // The real message box: the application title, one OK button, and a
    // two-line message shown on two lines.
    void realMessageBox() {
        ui::WidgetDialogs dialogs;
        QString title, text;
        QList<QAbstractButton*> buttons;
        whenModal<QMessageBox>([&](QMessageBox* box) {
            title = box->windowTitle();
            text = box->text();
            buttons = box->buttons();
            QCOMPARE(box->standardButton(buttons.value(0)), QMessageBox::Ok);
            QTest::keyClick(box, Qt::Key_Return);
        });
        dialogs.message(nullptr, QString::fromLatin1(words::messages::commError), QString());
        QCOMPARE(title, QStringLiteral("QUAR ZT"));
        QCOMPARE(buttons.size(), 1);
        QCOMPARE(text.split(QLatin1Char('\n')),
                 (QStringList{QStringLiteral("Error communicating with reader"),
                              QStringLiteral("Make sure reader is connected and powered")}));
    }

    // The erase warning: Enter and Escape both leave the reader alone; only
    // OK itself goes on.
    void realConfirmation_data() {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("confirmed");
        QTest::newRow("Enter") << "enter" << false;
        QTest::newRow("Escape") << "escape" << false;
        QTest::newRow("OK clicked") << "ok" << true;
    }
    void realConfirmation() {
        QFETCH(QString, answer);
        QFETCH(bool, confirmed);
        ui::WidgetDialogs dialogs;
        int buttonCount = 0;
        bool cancelIsDefault = false;
        bool cancelIsEscape = false;
        whenModal<QMessageBox>([&](QMessageBox* box) {
            buttonCount = box->buttons().size();
            QAbstractButton* cancel = box->button(QMessageBox::Cancel);
            cancelIsDefault = cancel && box->defaultButton() == cancel;
            cancelIsEscape = cancel && box->escapeButton() == cancel;
            if (answer == QLatin1String("enter"))
                QTest::keyClick(box, Qt::Key_Return);
            else if (answer == QLatin1String("escape"))
                QTest::keyClick(box, Qt::Key_Escape);
            else
                box->button(QMessageBox::Ok)->click();
        });
        QCOMPARE(dialogs.confirm(nullptr, QString::fromLatin1(words::messages::confirmDelete)),
                 confirmed);
        QCOMPARE(buttonCount, 2);
        QVERIFY(cancelIsDefault && cancelIsEscape);
    }

    // Enter or Escape on the real erase warning, before the parameters or
    // the clear: the reader hears nothing and keeps its records.
    void eraseWarningKeepsData_data() {
        QTest::addColumn<Operation>("operation");
        QTest::addColumn<int>("key");
        for (const auto& [name, key] :
             {std::pair{"Enter", Qt::Key_Return}, std::pair{"Escape", Qt::Key_Escape}}) {
            QTest::addRow("parameters, %s", name) << &ui::QUAR_ZT::Command2_Click << int(key);
            QTest::addRow("clear, %s", name) << &ui::QUAR_ZT::Command9_Click << int(key);
        }
    }
    void eraseWarningKeepsData() {
        QFETCH(Operation, operation);
        QFETCH(int, key);
        sim::ReaderState state;
        state.records = {"A", "B"};
        WindowFixture f(state);
        ui::WidgetDialogs dialogs;
        f.window = std::make_unique<ui::QUAR_ZT>(
            ports::PortTable{QString::fromStdString(f.reader1.portName()),
                             QString::fromStdString(f.reader2.portName())},
            [] { return QDateTime::currentDateTime(); }, dialogs, f.uploadFolder);
        f.c().Text2->setText(QStringLiteral("40"));
        QStringList shown;
        QTimer enter;
        QObject::connect(&enter, &QTimer::timeout, [&] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                shown << box->text();
                QTest::keyClick(box, Qt::Key(key));
            }
        });
        enter.start(10);
        (f.w().*operation)();
        enter.stop();
        QCOMPARE(shown, QStringList{QStringLiteral(
                            "This will delete all data in the reader\nDo you wish to continue?")});
        QVERIFY(f.reader1.received().empty());
        QCOMPARE(f.reader1.state().records.size(), std::size_t(2));
    }

    // The real second entry of a new password: masked, five characters at
    // most as in its box; Enter gives what was typed, Escape nothing.
    void realPasswordAgain_data() {
        QTest::addColumn<int>("key");
        QTest::addColumn<bool>("answered");
        QTest::newRow("Enter") << int(Qt::Key_Return) << true;
        QTest::newRow("Escape") << int(Qt::Key_Escape) << false;
    }
    void realPasswordAgain() {
        QFETCH(int, key);
        QFETCH(bool, answered);
        ui::WidgetDialogs dialogs;
        QString title;
        bool masked = false;
        int maxLength = 0;
        whenModal<QDialog>([&](QDialog* d) {
            title = d->windowTitle();
            auto* entry = d->findChild<QLineEdit*>();
            if (!entry)
                return d->reject();
            masked = entry->echoMode() == QLineEdit::Password;
            maxLength = entry->maxLength();
            QTest::keyClicks(entry, QStringLiteral("abcdefg"));
            QTest::keyClick(entry, Qt::Key(key));
        });
        const std::optional<QString> typed = dialogs.newPasswordAgain(nullptr);
        QCOMPARE(title, QStringLiteral("QUAR ZT"));
        QVERIFY(masked);
        QCOMPARE(maxLength, 5);
        QCOMPARE(typed, answered ? std::optional<QString>(QStringLiteral("abcde")) : std::nullopt);
    }

    // The real save dialog: one for as long as the dialogs live, set up
    // afresh on every showing, in the folder asked for.
    void realSaveDialog() {
        QTemporaryDir first, second;
        ui::WidgetDialogs dialogs;
        QList<QFileDialog*> shown;
        QString suffix, selected, folder;
        QStringList filters;
        bool confirmsOverwrite = false;
        bool saves = false;
        whenModal<QFileDialog>([&](QFileDialog* d) {
            shown << d;
            d->selectFile(QStringLiteral("other.txt"));
            d->reject();
        });
        ui::SaveRequest request;
        request.folder = first.path();
        QCOMPARE(dialogs.saveFile(nullptr, request), std::nullopt);

        whenModal<QFileDialog>([&](QFileDialog* d) {
            shown << d;
            suffix = d->defaultSuffix();
            filters = d->nameFilters();
            selected = QFileInfo(d->selectedFiles().value(0)).fileName();
            folder = d->directory().absolutePath();
            confirmsOverwrite = !d->testOption(QFileDialog::DontConfirmOverwrite);
            saves = d->acceptMode() == QFileDialog::AcceptSave;
            static_cast<QDialog*>(d)->accept();
        });
        request.folder = second.path();
        QCOMPARE(dialogs.saveFile(nullptr, request),
                 std::optional<QString>(second.filePath(QStringLiteral("upload.txt"))));
        QCOMPARE(shown.size(), 2);
        QCOMPARE(shown[0], shown[1]);
        const QWidgetList widgets = QApplication::allWidgets();
        QCOMPARE(std::count_if(widgets.begin(), widgets.end(),
                               [](QWidget* w) { return qobject_cast<QFileDialog*>(w); }),
                 1);
        QCOMPARE(folder, second.path());
        QCOMPARE(suffix, QStringLiteral("txt"));
        QCOMPARE(filters, QStringList{QStringLiteral("Text (*.txt)")});
        QCOMPARE(selected, QStringLiteral("upload.txt"));
        QVERIFY(confirmsOverwrite);
        QVERIFY(saves);
    }

    // Qt keeps the file dialog's history in settings of its own; a test
    // must leave the user's configuration alone.
    void fileDialogHistoryStaysOutOfUserConfig() {
        {
            ui::WidgetDialogs dialogs;
            whenModal<QFileDialog>([](QFileDialog* d) { d->reject(); });
            dialogs.saveFile(nullptr, ui::SaveRequest{});
        }
        const QString written =
            QSettings(QSettings::UserScope, QStringLiteral("QtProject")).fileName();
        QVERIFY2(QFile::exists(written), qPrintable(written));
        const passwd* user = ::getpwuid(::getuid());
        QVERIFY(user);
        const QString userConfig =
            QString::fromLocal8Bit(user->pw_dir) + QStringLiteral("/.config/");
        QVERIFY2(!written.startsWith(userConfig), qPrintable(written));
    }

    // The window's trace holds one click's frames each way, in the reader's
    // order, between the port's opening and its closing.
    void traceOfOneClick() {
        WindowFixture f;
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("trace.txt"));
        QString why;
        const auto tracing = trace::Tracing::open(file, QStringLiteral("quar-zt 1"), {}, why);
        QVERIFY2(tracing, qPrintable(why));
        f.w().traceTo(tracing->link());
        f.w().Command1_Click();
        QFile read(file);
        QVERIFY(read.open(QIODevice::ReadOnly));
        QByteArray events;
        QByteArray sent;
        QByteArray received;
        for (const QByteArray& l : read.readAll().split('\n')) {
            const QByteArray event = l.mid(l.indexOf(' ') + 1);
            const QByteArray hex = event.mid(2).split('"').value(0).trimmed();
            if (event.startsWith("> "))
                sent += QByteArray::fromHex(hex);
            else if (event.startsWith("< "))
                received += QByteArray::fromHex(hex);
            if (!event.isEmpty() && !events.endsWith(event.left(1)))
                events += event.left(1);
        }
        QCOMPARE(sent, QByteArray::fromStdString(f.reader1.received()));
        QCOMPARE(sent, QByteArray("V\rV\rp\r"));
        QByteArray answered;
        for (const sim::LineByte& b : f.reader1.trace())
            answered += b.fromHost ? QByteArray() : QByteArray(1, char(b.byte));
        QCOMPARE(received, answered);
        // The header, the opening's three lines, the exchanges, the close.
        QCOMPARE(events, QByteArray("qoal><><><c"));
    }
};

QTEST_MAIN(WindowTest)
#include "window_test.moc"
