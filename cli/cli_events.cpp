#include "cli_events.h"

#include "outcome_words.h"

#include <QJsonValue>

namespace cli {

void CliEvents::report(const ops::Outcome& outcome) {
    words::Said said = words::said(outcome);
    // The window's fix for this one is its option buttons; here it is an option.
    if (outcome.status == ops::Status::NoPort && said.detail.isEmpty())
        said.detail = QStringLiteral("give --port DEVICE or --com 1|2");
    message(said.text, said.detail, outcome.ok());
}

void CliEvents::message(const QString& text, const QString& detail, bool success) {
    m_progress.finish();
    m_report.setMessage(text, detail);
    if (m_mode.json)
        return;
    QStringList lines = messageLines(text);
    if (!detail.isEmpty())
        lines << detail;
    const QString shown = lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
    if (success && !m_mode.stdoutTaken)
        m_output.out(shown);
    else
        m_output.err(shown);
}

bool CliEvents::confirm(Question question) {
    return confirm(words::question(question));
}

bool CliEvents::confirm(const QString& text) {
    if (m_mode.yes)
        return true;
    if (!m_terminal.canAsk()) {
        m_needsYes = true;
        return false;
    }
    return m_terminal.confirm(text) == Terminal::Answer::Yes;
}

void CliEvents::identified(const ops::Identification& identification) {
    m_report.set(QStringLiteral("identification"), QString::fromLatin1(identification.text));
}

void CliEvents::passwordFacility(bool available) {
    m_report.set(QStringLiteral("passwordFacility"), available);
}

void CliEvents::protectionStatus(bool isProtected) {
    m_report.set(QStringLiteral("protected"), isProtected);
}

void CliEvents::readerClock(const ops::ReaderClock& clock) {
    m_report.set(QStringLiteral("readerClock"), QString::fromLatin1(clock.shown));
}

void CliEvents::uploadStarted() {
    m_report.set(QStringLiteral("records"), 0);
    m_progress.start();
}

void CliEvents::uploadProgress(int records) {
    m_report.set(QStringLiteral("records"), records);
    m_progress.update(records);
}

void CliEvents::uploadEnded() {
    m_progress.finish();
}

} // namespace cli
