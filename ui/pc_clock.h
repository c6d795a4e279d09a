#pragma once

#include <QDateTime>
#include <QString>

namespace ui {

// "MM/DD/YYYY  hh:mm:ss", every number zero-padded, 24-hour clock.
inline QString pcClockText(const QDateTime& now) {
    return now.toString(QStringLiteral("MM/dd/yyyy  HH:mm:ss"));
}

} // namespace ui
