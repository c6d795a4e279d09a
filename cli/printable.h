#pragma once

// Text from outside (the reader's replies, undecodable arguments) made safe
// for a terminal: a NUL would cut a line short, a control character would
// move the cursor or recolour the screen.

#include "platform_words.h"

#include <QByteArray>
#include <QString>

namespace cli {

// Printable ASCII as it is, a backslash as \\, every other byte as \xhh.
QString printable(const QByteArray& bytes);

using words::withoutControls;

// A name from outside (a path, a device, a link's name) as the terminal shows
// it: printable() of its bytes. On Windows in its native form and with its
// backslashes as they are, since there they only separate (C:\data\x.txt,
// \\.\COM10).
QString shownName(const QString& name, words::Platform platform = words::kThisPlatform);

} // namespace cli
