#pragma once

// Shows what an operation reports in the window's controls and its message
// boxes.

#include "controls.h"
#include "operator_dialogs.h"
#include "outcome_words.h"

namespace ui {

class WindowEvents final : public words::WordedEvents {
public:
    // All three must outlive this; the controls may still be empty here.
    WindowEvents(QWidget& window, const Controls& controls, OperatorDialogs& dialogs)
        : m_window(window), c(controls), m_dialogs(dialogs) {}

    void message(const QString& text, const QString& detail) override;
    using WordedEvents::confirm;
    bool confirm(const QString& text) override;
    void identificationStarted() override;
    void identified(const ops::Identification& identification) override;
    void passwordFacility(bool available) override;
    void protectionStatus(bool isProtected) override;
    void passwordSent() override;
    void clockSetRunning(bool running) override;
    void readerClock(const ops::ReaderClock& clock) override;
    void uploadStarted() override;
    void uploadProgress(int records) override;
    void uploadEnded() override;

private:
    QWidget& m_window;
    const Controls& c;
    OperatorDialogs& m_dialogs;
};

} // namespace ui
