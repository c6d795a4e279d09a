#pragma once

// Whether two names reach one device: compared on the path the link opens,
// so that a device given twice in other spellings is known as one.

#include <QString>

namespace ops {

// The path the link opens for a port's name (links followed, ".", ".."
// and repeated slashes removed); empty for an empty name.
QString portPath(const QString& name);

} // namespace ops
