#pragma once

// The lines of a trace, one event each: the time in microseconds since the
// trace began, the reader where a file holds several, then the event.
//   +000123456 > 70 0d  "p\r"

#include <QByteArray>
#include <QString>

namespace trace {

// The bytes in hexadecimal, then as text in quotes with everything but
// printable ASCII escaped: 70 0d  "p\r".
QByteArray bytesText(const QByteArray& bytes);

// reader: empty where the file is the one reader's.
QByteArray line(qint64 micros, const QString& reader, const QByteArray& event);

} // namespace trace
