/*
 * Looks up the system's message for a Windows error code, or gives "error" and the number when
 * there is none.
 */
#include "system_text_win.h"

namespace win {

QString systemText(DWORD error) {
    wchar_t* text = nullptr;
    const DWORD n = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    QString message = n > 0 ? QString::fromWCharArray(text, int(n)).trimmed()
                            : QStringLiteral("error %1").arg(error);
    // FormatMessageW allocated this buffer, so LocalFree must release it.
    if (text)
        LocalFree(text);
    return message;
}

} // namespace win
