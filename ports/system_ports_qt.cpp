// The serial ports as Qt Serial Port lists them (Linux): from the system's
// device database, without opening any.

#include "port_list.h"

#include "device_path.h"

#include <QFile>
#include <QFileInfo>
#include <QSerialPortInfo>

#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace ports {

namespace {
// The hardware behind a tty in the kernel's device tree (sysfs), on USB or
// not; none for a pseudo-terminal or a console.
bool builtInHardware(const QString& ttyEntry) {
    const QString hardware = QFileInfo(ttyEntry + QStringLiteral("/device")).canonicalFilePath();
    return !hardware.isEmpty() && !hardware.contains(QLatin1String("/usb"));
}
} // namespace

bool builtInPortIn(const QString& device, const QString& deviceTree) {
    const QString path = serial::devicePath(device);
    // By the device's numbers, whatever its node is called.
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) == 0 && S_ISCHR(st.st_mode) &&
        builtInHardware(QStringLiteral("%1/dev/char/%2:%3")
                            .arg(deviceTree)
                            .arg(major(st.st_rdev))
                            .arg(minor(st.st_rdev))))
        return true;
    // By the name the kernel gives its port under /dev.
    return path.startsWith(QLatin1String("/dev/")) &&
           builtInHardware(deviceTree + QStringLiteral("/class/tty/") + QFileInfo(path).fileName());
}

bool builtInPort(const QString& device) {
    return builtInPortIn(device, QStringLiteral("/sys"));
}

QList<PortDescription> systemPorts() {
    QList<PortDescription> list;
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts()) {
        PortDescription port;
        port.device = info.systemLocation();
        port.description = info.description();
        port.manufacturer = info.manufacturer();
        port.serialNumber = info.serialNumber();
        if (info.hasVendorIdentifier())
            port.vendorId = info.vendorIdentifier();
        if (info.hasProductIdentifier())
            port.productId = info.productIdentifier();
        list << port;
    }
    return list;
}

} // namespace ports
