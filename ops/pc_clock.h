#pragma once

// The clock as the utility shows it: "MM/DD/YYYY  hh:mm:ss", every number
// zero-padded, 24-hour clock. The PC clock is shown so and sent from it; the
// reader's clock read back has the same form.

#include <QDateTime>
#include <QString>

namespace ops {

inline const QString kClockFormat = QStringLiteral("MM/dd/yyyy  HH:mm:ss");

inline QString pcClockText(const QDateTime& now) {
    return now.toString(kClockFormat);
}

// Invalid for anything but a whole clock text (a reply cut short, a field
// out of range).
inline QDateTime parseClockText(const QString& text) {
    return QDateTime::fromString(text, kClockFormat);
}

} // namespace ops
