#include "port_list.h"

#include "device_path.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringList>
#include <algorithm>

namespace ports {

namespace {

// "ttyUSB10" -> {"ttyUSB", 10}; no trailing number -> {name, -1}.
std::pair<QString, qlonglong> splitNumber(const QString& name) {
    static const QRegularExpression trailing(QStringLiteral("^(.*?)(\\d+)$"));
    const auto m = trailing.match(name);
    if (!m.hasMatch())
        return {name, -1};
    return {m.captured(1), m.captured(2).toLongLong()};
}

bool naturalLess(const QString& a, const QString& b) {
    const auto [prefixA, numberA] = splitNumber(a);
    const auto [prefixB, numberB] = splitNumber(b);
    if (prefixA != prefixB)
        return prefixA < prefixB;
    if (numberA != numberB)
        return numberA < numberB;
    return a < b;
}

QString hex4(quint16 value) {
    return QStringLiteral("%1").arg(value, 4, 16, QLatin1Char('0'));
}

// Where a name leads: the path the link opens, or for a link whose device is
// gone (an unplugged adapter's stable name) the link's target.
QString resolved(const QString& name) {
    const QString path = serial::devicePath(name);
    const QFileInfo info(path);
    if (!info.exists() && info.isSymLink())
        return QDir::cleanPath(info.symLinkTarget());
    return path;
}

} // namespace

QList<PortDescription> ordered(QList<PortDescription> ports) {
    std::stable_sort(ports.begin(), ports.end(),
                     [](const PortDescription& a, const PortDescription& b) {
                         if (a.usb() != b.usb())
                             return a.usb();
                         return naturalLess(a.device, b.device);
                     });
    return ports;
}

QString identity(const PortDescription& port) {
    QStringList parts;
    if (!port.description.isEmpty())
        parts << port.description;
    if (!port.manufacturer.isEmpty() && port.manufacturer != port.description)
        parts << port.manufacturer;
    if (!port.serialNumber.isEmpty())
        parts << QStringLiteral("serial %1").arg(port.serialNumber);
    if (port.vendorId && port.productId)
        parts << QStringLiteral("USB %1:%2").arg(hex4(*port.vendorId), hex4(*port.productId));
    else if (port.vendorId)
        parts << QStringLiteral("USB %1").arg(hex4(*port.vendorId));
    return parts.join(QStringLiteral(", "));
}

QString defaultByIdRoot() {
#ifdef Q_OS_LINUX
    return QStringLiteral("/dev/serial/by-id");
#else
    return {};
#endif
}

QString stableName(const QString& device, const QString& byIdRoot) {
    if (byIdRoot.isEmpty() || device.isEmpty())
        return {};
    // QDir::System: a link whose device is unplugged still counts as a link.
    QDirIterator it(byIdRoot, QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
    QStringList names;
    while (it.hasNext()) {
        const QFileInfo link(it.next());
        if (link.isSymLink() && sameDevice(link.symLinkTarget(), device))
            names << link.absoluteFilePath();
    }
    // Several links to one device (one per interface name): the same one
    // every time.
    std::sort(names.begin(), names.end());
    return names.value(0);
}

bool sameDevice(const QString& a, const QString& b) {
    if (a.isEmpty() || b.isEmpty())
        return false;
    return a == b || resolved(a) == resolved(b);
}

} // namespace ports
