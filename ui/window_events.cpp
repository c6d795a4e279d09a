#include "window_events.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace ui {

void WindowEvents::message(const QString& text, const QString& detail) {
    m_dialogs.message(&m_window, text, detail);
}

bool WindowEvents::confirm(const QString& text) {
    return m_dialogs.confirm(&m_window, text);
}

void WindowEvents::identificationStarted() {
    c.Text1->clear();
}

void WindowEvents::identified(const ops::Identification& identification) {
    c.Text1->setText(QString::fromLatin1(identification.text));
}

void WindowEvents::passwordFacility(bool available) {
    c.Text15->setEnabled(available);
    c.Text16->setEnabled(available);
    c.Command5->setEnabled(available);
}

void WindowEvents::protectionStatus(bool isProtected) {
    c.Text14->setText(isProtected ? QStringLiteral("YES") : QStringLiteral("NO"));
}

void WindowEvents::passwordSent() {
    // Spent: a full box would swallow the next typing, and a password
    // should not stay on screen.
    c.Text15->clear();
    c.Text16->clear();
}

void WindowEvents::clockSetRunning(bool running) {
    c.Command6->setEnabled(!running);
    c.Command3->setEnabled(!running);
}

void WindowEvents::readerClock(const ops::ReaderClock& clock) {
    c.Label10->setText(QString::fromLatin1(clock.shown));
}

void WindowEvents::uploadStarted() {
    c.Label12->show();
}

void WindowEvents::uploadProgress(int records) {
    c.Label12->setText(
        QStringLiteral("Records Uploaded: %1").arg(records, 5, 10, QLatin1Char('0')));
}

void WindowEvents::uploadEnded() {
    c.Label12->hide();
}

} // namespace ui
