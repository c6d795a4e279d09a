#include "report.h"

#include "printable.h"

#include <QJsonValue>

namespace cli {

QStringList messageLines(const QString& text) {
    QStringList lines = text.split(QLatin1Char('\r'));
    for (QString& line : lines)
        line = line.trimmed();
    return lines;
}

void Report::setMessage(const QString& text, const QString& detail) {
    m_message = messageLines(text).join(QLatin1Char('\n'));
    m_detail = detail;
}

QJsonObject usageJson(const std::optional<QString>& command, const QString& message) {
    Report report(command.value_or(QString()), std::nullopt);
    report.setMessage(message, {});
    QJsonObject o = report.json({ops::Status::Declined, true});
    if (!command)
        o.insert(QStringLiteral("command"), QJsonValue());
    return o;
}

QJsonObject Report::json(const Ending& ending) const {
    QJsonObject o;
    for (const QString& key : m_keys) {
        if (m_values.contains(key))
            o.insert(key, m_values[key]);
    }
    o.insert(QStringLiteral("command"), m_command);
    o.insert(QStringLiteral("port"), m_port ? QJsonValue(*m_port) : QJsonValue());
    o.insert(QStringLiteral("status"), endingName(ending));
    o.insert(QStringLiteral("exit"), exitCode(ending));
    o.insert(QStringLiteral("message"), m_message);
    o.insert(QStringLiteral("detail"), m_detail);
    return o;
}

QString Report::humanLines() const {
    const auto yesNo = [](const QJsonValue& v) {
        return v.toBool() ? QStringLiteral("YES") : QStringLiteral("NO");
    };
    const auto text = [](const QJsonValue& v) { return v.toString(); };
    // As the reader sent it, one byte per character.
    const auto readerText = [](const QJsonValue& v) { return printable(v.toString().toLatin1()); };
    const auto number = [](const QJsonValue& v) { return QString::number(v.toInteger()); };
    const auto seconds = [](const QJsonValue& v) {
        return v.isNull() ? QStringLiteral("unknown") : QStringLiteral("%1 s").arg(v.toInteger());
    };
    struct Field {
        const char* key;
        const char* label;
        QString (*show)(const QJsonValue&);
    };
    const Field fields[] = {
        {"identification", "Identification", readerText},
        {"protected", "Password protected", yesNo},
        {"passwordFacility", "Password facility", yesNo},
        {"sent", "PC clock sent", text},
        {"readerClock", "Reader clock", readerText},
        {"differenceSeconds", "Reader minus PC", seconds},
        {"driftSeconds", "Reader minus PC", seconds},
        {"records", "Records", number},
        {"file", "File", text},
        {"partialFile", "Records kept in", text},
    };
    QString out;
    for (const Field& f : fields) {
        const QString key = QString::fromLatin1(f.key);
        if (m_values.contains(key) && !m_values[key].isNull() && m_keys.contains(key))
            out +=
                QStringLiteral("%1: %2\n").arg(QString::fromLatin1(f.label), f.show(m_values[key]));
    }
    return out;
}

} // namespace cli
