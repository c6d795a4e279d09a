#include "cli_events.h"

#include "messages.h"

#include <QJsonValue>

namespace cli {

namespace {
bool isSuccess(const QString& text) {
    for (const char* success : {ops::messages::uploadComplete, ops::messages::parametersSet,
                                ops::messages::readerCleared}) {
        if (text == QLatin1String(success))
            return true;
    }
    return false;
}
} // namespace

void CliEvents::message(const QString& text, const QString& givenDetail) {
    // The window's fix for this one is its option buttons; here it is an option.
    const QString detail = givenDetail.isEmpty() && text == QLatin1String(ops::messages::selectPort)
                               ? QStringLiteral("give --port DEVICE or --com 1|2")
                               : givenDetail;
    m_progress.finish();
    m_report.setMessage(text, detail);
    if (m_mode.json)
        return;
    QStringList lines = messageLines(text);
    if (!detail.isEmpty())
        lines << detail;
    const QString shown = lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
    if (isSuccess(text) && !m_mode.stdoutTaken)
        m_output.out(shown);
    else
        m_output.err(shown);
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

void CliEvents::identified(const QByteArray& text) {
    m_report.set(QStringLiteral("identification"), QString::fromLatin1(text));
}

void CliEvents::passwordFacility(bool available) {
    m_report.set(QStringLiteral("passwordFacility"), available);
}

void CliEvents::protectionStatus(bool isProtected) {
    m_report.set(QStringLiteral("protected"), isProtected);
}

void CliEvents::readerClock(const QByteArray& text) {
    m_readerClockAt = QDateTime::currentDateTime();
    m_report.set(QStringLiteral("readerClock"), QString::fromLatin1(text));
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
