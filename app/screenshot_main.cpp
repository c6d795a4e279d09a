// Saves a picture of the main window for the documents: the real window on
// two simulated readers, after an identification and a clock reading on
// COM1. The PC clock is fixed so that the picture does not change from run
// to run. The device pixel ratio comes from the environment (QT_SCALE_FACTOR),
// which is how one program gives both the normal and the high-density picture.
//
// Usage: quar-zt-screenshot <picture.png>

#include "demo_readers.h"
#include "operator_dialogs.h"
#include "quar_zt.h"
#include "sim_reader.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QLabel>
#include <QPixmap>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <string>

namespace {

const QDateTime shownTime(QDate(2026, 3, 5), QTime(9, 41, 27));

sim::ReaderState sampleReader() {
    sim::ReaderState s = demo::sampleReader();
    s.clockOffset = std::chrono::seconds(QDateTime::currentDateTime().secsTo(shownTime));
    return s;
}

// Nobody is there to close a message box: any message is a failed picture.
class NoOperator final : public ui::OperatorDialogs {
public:
    void message(QWidget*, const QString& text, const QString&) override { said(text); }
    bool confirm(QWidget*, const QString& text) override {
        said(text);
        return false;
    }
    std::optional<QString> saveFile(QWidget*, const ui::SaveRequest&) override {
        said(QStringLiteral("(a file dialog)"));
        return std::nullopt;
    }
    std::optional<QString> newPasswordAgain(QWidget*) override {
        said(QStringLiteral("(the new password asked again)"));
        return std::nullopt;
    }
    bool anythingSaid() const { return m_said; }

private:
    void said(const QString& text) {
        std::fprintf(stderr, "the window said: %s\n", qPrintable(text));
        m_said = true;
    }
    bool m_said = false;
};

// Runs events until `done` holds; false when it still does not after 10 s.
template <class Pred> bool waitUntil(Pred done) {
    QDeadlineTimer deadline(10000);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    return true;
}

int takePicture(ui::QUAR_ZT& window, const NoOperator& dialogs, const QString& path) {
    const ui::Controls& c = window.controls();
    window.Command1_Click();
    window.Command6_Click();
    if (dialogs.anythingSaid())
        return 1;
    // The PC clock is shown from the window's first one-second tick on.
    if (!waitUntil([&] { return !c.Label8->text().isEmpty(); })) {
        std::fprintf(stderr, "the PC clock was never shown\n");
        return 1;
    }
    const QPixmap picture = window.grab();
    const QSize expected = window.size() * window.devicePixelRatio();
    if (picture.size() != expected) {
        std::fprintf(stderr, "picture is %dx%d, not the window's %dx%d at ratio %g\n",
                     picture.width(), picture.height(), expected.width(), expected.height(),
                     window.devicePixelRatio());
        return 1;
    }
    if (!picture.save(path, "PNG")) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return 1;
    }
    std::printf("%s: %dx%d at device pixel ratio %g\n", qPrintable(path), picture.width(),
                picture.height(), window.devicePixelRatio());
    return 0;
}

} // namespace

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: quar-zt-screenshot <picture.png>\n");
        return 2;
    }
    sim::SimReader com1(sampleReader());
    sim::SimReader com2(demo::protectedReader());
    NoOperator dialogs;
    ui::UploadFolder uploadFolder;
    ui::QUAR_ZT window(
        ports::PortTable{QString::fromStdString(com1.portName()),
                         QString::fromStdString(com2.portName())},
        [] { return shownTime; }, dialogs, uploadFolder);
    window.show();
    const QString path = QString::fromLocal8Bit(argv[1]);
    QTimer::singleShot(0, &window, [&] { app.exit(takePicture(window, dialogs, path)); });
    return app.exec();
}
