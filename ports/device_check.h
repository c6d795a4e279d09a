#pragma once

// Whether a path typed in for a port choice can be a serial device at all,
// before it is remembered: a folder or a plain file never is.

#include <QString>
#include <functional>

namespace ports {

// Why device cannot be a port choice's device; empty when it can. Takes a
// text, never opens anything.
using DeviceCheck = std::function<QString(const QString& device)>;

// On Linux: a character device, found through links such as a stable name
// under /dev/serial/by-id/. Elsewhere (COM3) any name passes.
QString characterDeviceProblem(const QString& device);

} // namespace ports
