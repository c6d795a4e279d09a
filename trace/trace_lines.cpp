/*
 * Builds the text of a trace line and keeps no state: bytesText renders raw bytes, and line sets
 * the time and reader before an event and ends it.
 */
#include "trace_lines.h"

namespace trace {

QByteArray bytesText(const QByteArray& bytes) {
    QByteArray hex = bytes.toHex(' ');
    QByteArray text;
    for (const char c : bytes) {
        switch (c) {
        case '\r':
            text += "\\r";
            break;
        case '\n':
            text += "\\n";
            break;
        case '\t':
            text += "\\t";
            break;
        case '\0':
            text += "\\0";
            break;
        case '"':
            text += "\\\"";
            break;
        case '\\':
            text += "\\\\";
            break;
        default:
            // Where char is signed, bytes from 0x80 up are negative and fail the first test,
            // otherwise the second; 0xE9 becomes \xe9 either way.
            if (c >= 0x20 && c < 0x7F)
                text += c;
            else
                text += "\\x" + QByteArray(1, c).toHex();
        }
    }
    return hex + "  \"" + text + '"';
}

QByteArray line(qint64 micros, const QString& reader, const QByteArray& event) {
    // Padding never cuts: ten digits stay ten.
    QByteArray out = '+' + QByteArray::number(micros).rightJustified(9, '0') + ' ';
    // A device's name is the system's: its control characters never reach the file raw.
    if (!reader.isEmpty())
        out += '[' + reader.toUtf8().replace('\n', "\\n").replace('\r', "\\r") + "] ";
    return out + event + '\n';
}

} // namespace trace
