// The real window in a process of its own, for tests that need one: it runs
// one operation on the device given, prints every message it would show,
// and closes its window when "close" arrives on standard input, or on a
// termination signal as the utility does.

#include "operator_dialogs.h"
#include "quar_zt.h"
#include "signal_watcher.h"
#include "write_signals.h"

#include <QApplication>
#include <QLineEdit>
#include <QSocketNotifier>
#include <QTimer>
#include <cstdio>
#include <unistd.h>

namespace {
class PrintedDialogs final : public ui::OperatorDialogs {
public:
    explicit PrintedDialogs(QString savePath) : m_savePath(std::move(savePath)) {}
    void message(QWidget*, const QString& text, const QString& detail) override {
        print("MESSAGE", text);
        if (!detail.isEmpty())
            print("DETAIL", detail);
    }
    bool confirm(QWidget*, const QString& text) override {
        print("CONFIRM", text);
        return true;
    }
    std::optional<QString> saveFile(QWidget*, const ui::SaveRequest&) override {
        return m_savePath;
    }
    std::optional<QString> newPasswordAgain(QWidget*) override {
        print("PASSWORD AGAIN", QString());
        return std::nullopt;
    }

private:
    static void print(const char* kind, QString text) {
        text.replace(QLatin1Char('\r'), QStringLiteral("\\r"));
        text.replace(QLatin1Char('\n'), QStringLiteral("\\n"));
        std::printf("%s: %s\n", kind, qPrintable(text));
        std::fflush(stdout);
    }
    QString m_savePath;
};

void (ui::QUAR_ZT::*operation(const QString& name))() {
    if (name == QLatin1String("identify"))
        return &ui::QUAR_ZT::Command1_Click;
    if (name == QLatin1String("password"))
        return &ui::QUAR_ZT::Command5_Click;
    if (name == QLatin1String("readclock"))
        return &ui::QUAR_ZT::Command6_Click;
    if (name == QLatin1String("setclock"))
        return &ui::QUAR_ZT::Command3_Click;
    if (name == QLatin1String("parameters"))
        return &ui::QUAR_ZT::Command2_Click;
    if (name == QLatin1String("clear"))
        return &ui::QUAR_ZT::Command9_Click;
    return &ui::QUAR_ZT::Command8_Click;
}
} // namespace

// Usage: quar-zt-probe DEVICE OPERATION [SAVE-PATH]
int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 3)
        return 2;
    PrintedDialogs dialogs(args.value(3));
    ui::UploadFolder uploadFolder;
    ui::QUAR_ZT window(
        ports::PortTable{args[1], QString()}, [] { return QDateTime::currentDateTime(); }, dialogs,
        uploadFolder);
    window.controls().Text2->setText(QStringLiteral("40"));
    const termination::SignalWatcher termination([&window](int) { window.close(); });
    // A file-size limit fails the upload's write with its reason instead of
    // killing the window.
    termination::ignoreWriteSignals();
    window.show();

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char buffer[64];
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n <= 0 || QByteArray(buffer, int(n)).contains("close"))
            window.close();
    });
    QTimer::singleShot(0, &window, [&] {
        (window.*operation(args[2]))();
        std::printf("DONE\n");
        std::fflush(stdout);
        app.quit();
    });
    return app.exec();
}
