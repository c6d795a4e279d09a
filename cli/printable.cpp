#include "printable.h"

namespace cli {

namespace {
QString escaped(const QByteArray& bytes, bool keepBackslash) {
    QString out;
    out.reserve(bytes.size());
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte == '\\' && !keepBackslash)
            out += QStringLiteral("\\\\");
        else if (byte >= 0x20 && byte < 0x7f)
            out += QLatin1Char(c);
        else
            out += QStringLiteral("\\x%1").arg(byte, 2, 16, QLatin1Char('0'));
    }
    return out;
}
} // namespace

QString printable(const QByteArray& bytes) {
    return escaped(bytes, false);
}

QString shownName(const QString& name, words::Platform platform) {
    const bool windows = platform == words::Platform::Windows;
    return escaped(words::nativePath(name, platform).toUtf8(), windows);
}

} // namespace cli
