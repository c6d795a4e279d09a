#pragma once

// Which device a name opens. The port's lock file is named after the path
// handed to the serial port, so every spelling of one device must become the
// same path before it is opened, or two programs could share the line.

#include <QString>

namespace serial {

// The path the link opens for a name: a name starting with '/', "./" or
// "../" is a path (relative ones from the current folder); any other name is
// taken under /dev/, as the serial port does. Links are followed and ".",
// ".." and repeated slashes removed; a device that is not there keeps the
// tidied path of the name itself. Port names on Windows (COM3) stay as they
// are. Empty for an empty name.
QString devicePath(const QString& name);

} // namespace serial
