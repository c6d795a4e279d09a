#pragma once

// The real window wired to two simulated readers over pseudo-terminals:
// COM1 -> reader1, COM2 -> reader2. The PC clock is fixed unless a test sets it.

#include "line_text.h"
#include "quar_zt.h"
#include "scripted_dialogs.h"
#include "sim_reader.h"

#include <QDateTime>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>
#include <functional>
#include <memory>
#include <string>
#include <vector>

struct WindowFixture {
    explicit WindowFixture(sim::ReaderState state1 = {}, sim::ReaderState state2 = {})
        : reader1(std::move(state1)), reader2(std::move(state2)) {
        // Unpaced, which keeps the suite quick, but never quicker to answer
        // than a real line (a command's own bytes take 2 ms to arrive), with
        // room to spare for a busy machine: the window drains straight after
        // some commands, and an answer that beats the drain is lost.
        for (sim::SimReader* r : {&reader1, &reader2}) {
            r->setByteTime(std::chrono::microseconds(0));
            r->setTurnaround(std::chrono::milliseconds(10));
        }
        window = std::make_unique<ui::QUAR_ZT>(
            ports::PortTable{QString::fromStdString(reader1.portName()),
                             QString::fromStdString(reader2.portName())},
            [this] { return now; }, dialogs, uploadFolder);
        // The operator types the new password again as in its box.
        dialogs.passwordAgain = [this] { return std::optional<QString>(c().Text16->text()); };
    }

    const ui::Controls& c() const { return window->controls(); }
    ui::QUAR_ZT& w() { return *window; }

    // Whether the port can be opened by someone else right now.
    bool portReleased(const sim::SimReader& reader) const;

    QDateTime now{QDate(2026, 3, 5), QTime(19, 4, 9)};
    ScriptedDialogs dialogs;
    // The settings file of this window's run, for the folder used last.
    QTemporaryDir configDir;
    QString settingsFile = configDir.filePath(QStringLiteral("quar-zt.ini"));
    ui::UploadFolder uploadFolder{std::make_unique<QSettings>(settingsFile, QSettings::IniFormat)};
    sim::SimReader reader1;
    sim::SimReader reader2;
    std::unique_ptr<ui::QUAR_ZT> window;
};

// The reader answers with exactly `bytes` (no CR added), or not at all.
inline sim::Fault replyWith(const std::string& bytes, bool answers = true) {
    sim::Fault f;
    f.replace = bytes;
    f.noAnswer = !answers;
    return f;
}

// Runs `action` once, from the event loop, as soon as the reader has
// received `bytes`: for acting in the middle of an operation's wait.
std::unique_ptr<QTimer> whenReceived(const sim::SimReader& reader, const std::string& bytes,
                                     std::function<void()> action);

// Clicks every operation button, over and over, from the event loop: what
// an impatient operator does while an operation waits.
class ClickEveryButton {
public:
    explicit ClickEveryButton(const ui::Controls& c, int intervalMs = 10);
    int rounds() const { return m_rounds; }
    void stop() { m_timer.stop(); }

private:
    QTimer m_timer;
    int m_rounds = 0;
};
