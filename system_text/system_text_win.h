#pragma once

// The system's own text for a Windows error code, as a message shows it.

#include <QString>

#include <windows.h>

namespace win {

QString systemText(DWORD error);

} // namespace win
