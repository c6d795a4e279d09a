#pragma once

// Text from outside (the reader's replies, undecodable arguments) made safe
// for a terminal: a NUL would cut a line short, a control character would
// move the cursor or recolour the screen.

#include <QByteArray>
#include <QString>

namespace cli {

// Printable ASCII as it is, a backslash as \\, every other byte as \xhh.
QString printable(const QByteArray& bytes);

// Text meant to be read as it is (a message that names a device): only its
// control characters (C0, DEL and C1) become \xhh.
QString withoutControls(const QString& text);

} // namespace cli
