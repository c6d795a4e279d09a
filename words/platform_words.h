#pragma once

// What differs in the words between the systems the utility runs on: how a
// path is written, which devices and signals a text names. Each function
// takes the system, the one built for by default, so that both sets of words
// can be checked on either.

#include <QString>
#include <QtGlobal>

namespace words {

enum class Platform { Posix, Windows };

#ifdef Q_OS_WIN
inline constexpr Platform kThisPlatform = Platform::Windows;
#else
inline constexpr Platform kThisPlatform = Platform::Posix;
#endif

// A path as a person on that system writes it: C:\data\x.txt on Windows,
// as it is elsewhere. Both forms are read; this is for what is shown,
// reported or written for a person to read.
QString nativePath(const QString& path, Platform platform = kThisPlatform);

// --com1 and --com2's help: "Comm Port 1 opens DEVICE for this run (for
// example ...), ...".
QString portOptionHelp(int port, Platform platform = kThisPlatform);

// The question of the window's "Other device..." dialog.
QString devicePrompt(int port, Platform platform = kThisPlatform);

// quar-zt-cli's help for --port, --all and --by-id.
QString portHelp(Platform platform = kThisPlatform);
QString allAdaptersHelp(Platform platform = kThisPlatform);
QString byIdHelp(Platform platform = kThisPlatform);

// The last lines of quar-zt-cli's table of exit codes: the requests to stop
// the system sends, each with its code (128 and the signal's number).
QString stopExitCodes(Platform platform = kThisPlatform);

// The request to stop behind a signal's number, as that system's user
// knows it: "signal 15"; on Windows "Ctrl+C", "Ctrl+Break", "the console
// closed".
QString stopName(int signal, Platform platform = kThisPlatform);

// Text meant to be read as it is (a message that names a device, a driver's
// or an adapter's own text): only its control characters (C0, DEL and C1)
// become \xhh, so that it cannot move the terminal's cursor.
QString withoutControls(const QString& text);

} // namespace words
