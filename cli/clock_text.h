#pragma once

// The clock as the utility shows it: "MM/DD/YYYY  hh:mm:ss", every number
// zero-padded, 24-hour clock; the reader's clock read back has the same form.

#include <QDateTime>
#include <QString>

namespace cli {

inline const QString kClockFormat = QStringLiteral("MM/dd/yyyy  HH:mm:ss");

inline QString clockText(const QDateTime& at) {
    return at.toString(kClockFormat);
}

// Invalid for anything but a whole clock text (a reply cut short, a field
// out of range).
inline QDateTime parseClockText(const QString& text) {
    return QDateTime::fromString(text, kClockFormat);
}

} // namespace cli
