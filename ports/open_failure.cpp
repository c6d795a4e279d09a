#include "open_failure.h"

#include <QFileInfo>
#include <QStringList>

namespace ports {

OpenFailure classifyOpenFailure(serial::OpenError error, const QString& node) {
    if (error != serial::OpenError::Permission)
        return OpenFailure::Other;
#ifdef Q_OS_WIN
    // Windows refuses a port that is open elsewhere as access denied.
    Q_UNUSED(node);
    return OpenFailure::InUse;
#else
    const QFileInfo info(node);
    if (info.exists() && (!info.isReadable() || !info.isWritable()))
        return OpenFailure::PermissionDenied;
    return OpenFailure::InUse;
#endif
}

QString openFailureDetail(const QString& device, const QString& node, const QString& reason,
                          OpenFailure failure, const std::optional<serial::PortLock>& lock) {
    QStringList lines;
    if (device.isEmpty())
        lines << QStringLiteral("Device: none is set for this port");
    else if (node.isEmpty() || node == device)
        lines << QStringLiteral("Device: %1").arg(device);
    else
        lines << QStringLiteral("Device: %1 (%2)").arg(device, node);
    lines
        << QStringLiteral("Reason: %1").arg(reason.isEmpty() ? QStringLiteral("unknown") : reason);
    if (lock) {
        // The lock file explains the refusal: who holds the port is known.
        lines << QStringLiteral("Lock file: %1").arg(lock->file);
        if (lock->problem.isEmpty())
            lines << QStringLiteral("Close that program and try again.");
        else
            lines << QStringLiteral("Fix: remove the lock file if no program uses the port.");
        return lines.join(QLatin1Char('\n'));
    }
    const QString opened = node.isEmpty() ? device : node;
    switch (failure) {
    case OpenFailure::PermissionDenied:
#ifdef Q_OS_LINUX
        lines << QStringLiteral("Fix: sudo adduser $USER dialout, then log out and in again.");
#else
        lines << QStringLiteral("Fix: ask for access to %1.").arg(opened);
#endif
        break;
    case OpenFailure::InUse:
#ifdef Q_OS_WIN
        lines << QStringLiteral("Another program may hold the port: close it and try again.");
#else
        lines << QStringLiteral("Another program may hold the port: fuser -v %1 names it.")
                     .arg(opened);
#endif
        break;
    case OpenFailure::Other:
        break;
    }
    return lines.join(QLatin1Char('\n'));
}

QString openFailureDetail(const QString& device, const QString& node, const QString& reason,
                          serial::OpenError error, const std::optional<serial::PortLock>& lock) {
    return openFailureDetail(device, node, reason,
                             classifyOpenFailure(error, node.isEmpty() ? device : node), lock);
}

} // namespace ports
