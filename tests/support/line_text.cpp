#include "line_text.h"

#include <QStringList>

QString printable(const std::string& bytes) {
    QString out;
    for (const unsigned char ch : bytes) {
        switch (ch) {
        case '\r':
            out += QStringLiteral("\\r");
            break;
        case '\n':
            out += QStringLiteral("\\n");
            break;
        case '\0':
            out += QStringLiteral("\\0");
            break;
        default:
            if (ch < 0x20 || ch > 0x7e)
                out += QStringLiteral("\\x%1").arg(ch, 2, 16, QLatin1Char('0'));
            else
                out += QLatin1Char(char(ch));
        }
    }
    return out;
}

QString framesOf(const sim::SimReader& reader) {
    QStringList frames;
    for (const std::string& f : reader.commands())
        frames << printable(f);
    return frames.join(QLatin1Char(' '));
}
