#include "port_entries.h"

#include "device_path.h"

#include <QFileInfo>
#include <QStringList>
#include <algorithm>

namespace ports {

namespace {

PortEntry listed(const PortDescription& port, const QString& current, const QString& byIdRoot) {
    PortEntry e;
    e.kind = port.usb() ? PortEntry::Kind::Adapter : PortEntry::Kind::BuiltIn;
    e.device = port.device;
    if (port.usb()) {
        const QString stable = stableName(port.device, byIdRoot);
        if (!stable.isEmpty()) {
            e.device = stable;
            e.node = port.device;
        }
    }
    e.identity = identity(port);
    e.current = current == e.device || sameDevice(current, port.device);
    return e;
}

const PortDescription* find(const QList<PortDescription>& present, const QString& device) {
    const auto it = std::find_if(present.begin(), present.end(), [&](const PortDescription& p) {
        return sameDevice(device, p.device);
    });
    return it == present.end() ? nullptr : &*it;
}

} // namespace

QString PortEntry::text() const {
    QStringList parts{device};
    if (!node.isEmpty())
        parts << QStringLiteral("(%1)").arg(node);
    if (kind == Kind::NotConnected)
        parts << QStringLiteral("(not connected)");
    if (!identity.isEmpty())
        parts << identity;
    return parts.join(QStringLiteral("  "));
}

QList<PortEntry> portEntries(const QList<PortDescription>& present, const QString& current,
                             const QString& byIdRoot) {
    QList<PortEntry> entries;
    for (const PortDescription& port : ordered(present))
        entries << listed(port, current, byIdRoot);
    const bool currentListed =
        std::any_of(entries.begin(), entries.end(), [](const PortEntry& e) { return e.current; });
    if (!current.isEmpty() && !currentListed) {
        PortEntry e;
        e.kind = QFileInfo::exists(serial::devicePath(current)) ? PortEntry::Kind::Unlisted
                                                                : PortEntry::Kind::NotConnected;
        e.device = current;
        e.current = true;
        entries << e;
    }
    return entries;
}

QString opensText(const QString& device, const QList<PortDescription>& present) {
    if (device.isEmpty())
        return QStringLiteral("Opens no device");
    QString name = device;
    const QString node = serial::devicePath(device);
    if (node != device)
        name += QStringLiteral(" (%1)").arg(node);
    QStringList what;
    if (const PortDescription* port = find(present, device)) {
        if (!port->description.isEmpty())
            what << port->description;
        if (!port->serialNumber.isEmpty())
            what << QStringLiteral("serial %1").arg(port->serialNumber);
    } else if (!QFileInfo::exists(node)) {
        what << QStringLiteral("not connected");
    }
    if (what.isEmpty())
        return QStringLiteral("Opens %1").arg(name);
    return QStringLiteral("Opens %1: %2").arg(name, what.join(QStringLiteral(", ")));
}

} // namespace ports
