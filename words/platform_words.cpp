/*
 * Builds the wording that depends on the operating system: paths, option help, the device prompt,
 * exit codes and the names of stop requests. Each choice is made at run time from the platform
 * argument, not by the preprocessor, so both wordings are compiled on either system. The functions
 * keep no state and can be called in any order. The last one takes no platform and escapes control
 * characters the same way everywhere.
 */
#include "platform_words.h"

namespace words {

QString nativePath(const QString& path, Platform platform) {
    if (platform != Platform::Windows)
        return path;
    // QString::replace edits in place, so it works on a copy and the caller's path stays as it
    // was.
    QString native = path;
    return native.replace(QLatin1Char('/'), QLatin1Char('\\'));
}

QString portOptionHelp(int port, Platform platform) {
    // The port number is filled in after the choice, so both texts must keep a %1.
    return (platform == Platform::Windows
                ? QStringLiteral("Comm Port %1 opens DEVICE for this run (for example COM3, "
                                 "\\\\.\\COM10), whatever the settings file says.")
                : QStringLiteral(
                      "Comm Port %1 opens DEVICE for this run (for example /dev/ttyUSB0, "
                      "COM3), whatever the settings file says."))
        .arg(port);
}

QString devicePrompt(int port, Platform platform) {
    return (platform == Platform::Windows
                ? QStringLiteral("Device for Comm Port %1 (a port name such as COM3, or "
                                 "\\\\.\\COM10):")
                : QStringLiteral("Device for Comm Port %1 (a path such as /dev/ttyUSB0, or a port "
                                 "name such as COM3):"))
        .arg(port);
}

QString portHelp(Platform platform) {
    return platform == Platform::Windows
               ? QStringLiteral("Open exactly this serial device (COM3, \\\\.\\COM10).")
               : QStringLiteral("Open exactly this serial device.");
}

QString allAdaptersHelp(Platform platform) {
    return platform == Platform::Windows
               ? QStringLiteral("collect: every USB serial adapter (never a built-in port).")
               : QStringLiteral(
                     "collect: every USB adapter with a stable name (never a built-in port).");
}

QString byIdHelp(Platform platform) {
    return platform == Platform::Windows
               ? QStringLiteral("collect --all, ports --probe: look for stable names (links to "
                                "devices) in this folder instead of the system's USB adapters.")
               : QStringLiteral("collect --all, ports --probe: look for stable names in this "
                                "folder instead of /dev/serial/by-id.");
}

// Windows: Ctrl+C is SIGINT, Ctrl+Break SIGBREAK (21); the console's closing,
// a logoff and a shutdown end the run as SIGTERM does.
QString stopExitCodes(Platform platform) {
    // The codes must stay in step with the numbers in stopName: 21 there gives 128 + 21 = 149
    // here.
    return platform == Platform::Windows
               ? QStringLiteral("  130  Ctrl+C, 149 Ctrl+Break, 143 the console closed, a logoff "
                                "or a shutdown:\n"
                                "       stopped at once, port closed\n")
               : QStringLiteral(
                     "  129  SIGHUP, 130 SIGINT, 143 SIGTERM: stopped at once, port closed\n");
}

QString stopName(int signal, Platform platform) {
    if (platform == Platform::Windows) {
        // Plain numbers, because SIGBREAK is not defined on Posix systems, where this branch is
        // compiled too.
        switch (signal) {
        case 2:
            return QStringLiteral("Ctrl+C");
        case 21:
            return QStringLiteral("Ctrl+Break");
        case 15:
            return QStringLiteral("the console closed");
        // An unlisted number falls through to the general form, so 11 gives "signal 11".
        default:
            break;
        }
    }
    return QStringLiteral("signal %1").arg(signal);
}

QString withoutControls(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        // Line feeds and tabs are escaped too: a line feed becomes \x0a, zero-padded to two
        // digits. Surrogates lie above both ranges, so characters stored as pairs stay whole.
        if (u < 0x20 || (u >= 0x7f && u < 0xa0))
            out += QStringLiteral("\\x%1").arg(unsigned(u), 2, 16, QLatin1Char('0'));
        else
            out += c;
    }
    return out;
}

} // namespace words
