#pragma once

// What the operator is told besides "unable to open communications port":
// which device it was, the system's reason, and what to do for the causes
// that have a known fix.

#include "port_lock.h"

#include "port_backend.h"
#include <QString>
#include <optional>

namespace ports {

enum class OpenFailure {
    Other,
    PermissionDenied, // the account may not open the device
    InUse,            // another program holds it
};

// Qt reports both a refused permission and a port held elsewhere as a
// PermissionError; the device's access rights tell them apart.
OpenFailure classifyOpenFailure(serial::OpenError error, const QString& node);

// Lines of plain text. device: the choice's device as mapped; node: what was
// opened, when that differs (a stable name's target, /dev/NAME for a bare
// name); reason: the system's words; lock: the lock file that refused the
// port, which then says what to do instead of failure.
QString openFailureDetail(const QString& device, const QString& node, const QString& reason,
                          OpenFailure failure,
                          const std::optional<serial::PortLock>& lock = std::nullopt);

// The same from what the link reported (ReaderLink::openedPath(),
// openError(), openErrorCode() and heldLock()), classified as above.
QString openFailureDetail(const QString& device, const QString& node, const QString& reason,
                          serial::OpenError error,
                          const std::optional<serial::PortLock>& lock = std::nullopt);

} // namespace ports
