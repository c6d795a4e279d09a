#include "terminal.h"

#include <cstdio>
#include <optional>

#include <windows.h>

namespace cli {

namespace {
// Turns echo off on the console for its lifetime; the mode found comes back
// whichever way the read ends.
class EchoOff {
public:
    explicit EchoOff(HANDLE console) : m_console(console) {
        if (!GetConsoleMode(console, &m_saved))
            return;
        m_active = SetConsoleMode(console, m_saved & ~DWORD(ENABLE_ECHO_INPUT));
    }
    ~EchoOff() {
        if (m_active)
            SetConsoleMode(m_console, m_saved);
    }
    EchoOff(const EchoOff&) = delete;
    EchoOff& operator=(const EchoOff&) = delete;

private:
    HANDLE m_console;
    DWORD m_saved = 0;
    bool m_active = false;
};
} // namespace

std::optional<QByteArray> Terminal::readLine(const QString& prompt, bool echo) {
    const HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    std::optional<EchoOff> quiet;
    if (!echo)
        quiet.emplace(in);
    std::fputs(qPrintable(prompt), stderr);
    std::fflush(stderr);
    QByteArray line;
    while (!m_interrupted()) {
        // The console's handle is signalled while input waits; the period
        // covers a Ctrl+C, which the watcher notes on a thread of its own.
        if (WaitForSingleObject(in, 100) != WAIT_OBJECT_0)
            continue;
        wchar_t ch = 0;
        DWORD n = 0;
        INPUT_RECORD record{};
        // Key releases, mouse and focus events are taken off and passed over.
        if (PeekConsoleInputW(in, &record, 1, &n) && n == 1 &&
            !(record.EventType == KEY_EVENT && record.Event.KeyEvent.bKeyDown &&
              record.Event.KeyEvent.uChar.UnicodeChar != 0)) {
            ReadConsoleInputW(in, &record, 1, &n);
            continue;
        }
        if (!ReadConsoleW(in, &ch, 1, &n, nullptr) || n == 0)
            return line.isEmpty() ? std::nullopt : std::optional<QByteArray>(line);
        if (ch == L'\n')
            return line;
        if (ch == L'\r')
            continue;
        line += QString(QChar(ch)).toLocal8Bit();
    }
    return std::nullopt;
}

} // namespace cli
