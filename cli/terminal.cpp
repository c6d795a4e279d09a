#include "terminal.h"

#include "report.h"

#include <cstdio>

namespace cli {

bool Terminal::canAsk() const {
    return isTerminal(kStandardInput) && isTerminal(kStandardError);
}

Terminal::Answer Terminal::confirm(const QString& text) {
    const std::optional<QByteArray> answer =
        readLine(messageLines(text).join(QLatin1Char('\n')) + QStringLiteral(" [y/N] "), true);
    if (!answer) {
        std::fputc('\n', stderr);
        return m_interrupted() ? Answer::Interrupted : Answer::No;
    }
    const QByteArray a = answer->trimmed().toLower();
    return a == "y" || a == "yes" ? Answer::Yes : Answer::No;
}

std::optional<QString> Terminal::readHidden(const QString& prompt) {
    std::optional<QByteArray> line = readLine(prompt, false);
    if (!line) {
        std::fputc('\n', stderr);
        return std::nullopt;
    }
    if (line->endsWith('\r'))
        line->chop(1);
    return QString::fromLocal8Bit(*line);
}

} // namespace cli
