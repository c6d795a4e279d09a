#pragma once

// What one run found out: the message the utility gave, and the values of
// its command. Printed at the end, as lines for a person or as one JSON
// object for scripts.

#include "exit_codes.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <optional>

namespace cli {

class Report {
public:
    // keys: the values the command reports (its table entry's); an
    // operation reports more on the way (every opening learns the password
    // facility), which the others leave out.
    Report(QString command, std::optional<QString> port, QStringList keys = {})
        : m_command(std::move(command)), m_port(std::move(port)), m_keys(std::move(keys)) {}

    // The utility's message, its lines trimmed and joined by a newline.
    void setMessage(const QString& text, const QString& detail);
    // A value of the command ("identification", "readerClock", ...).
    void set(const QString& key, const QJsonValue& value) { m_values.insert(key, value); }
    QJsonValue value(const QString& key) const { return m_values.value(key); }

    // Every field: command, port, status, exit, message, detail, and the values.
    QJsonObject json(const Ending& ending) const;
    // The values as "Label: value" lines, in a fixed order; empty when none.
    // The reader's own texts are shown printable() (the JSON keeps them exact).
    QString humanLines() const;

private:
    QString m_command;
    std::optional<QString> m_port;
    QStringList m_keys;
    QString m_message;
    QString m_detail;
    QJsonObject m_values;
};

// The object of a run refused for its command line before any operation:
// port null, status "usage", exit 2, no detail; command null when none was
// recognised.
QJsonObject usageJson(const std::optional<QString>& command, const QString& message);

// A message of the utility as lines: each line of a two-line message (CR
// joined) with its padding trimmed.
QStringList messageLines(const QString& text);

} // namespace cli
