#pragma once

// The serial ports the system lists, and the stable names of USB adapters.
// Listing never opens a port.

#include <QList>
#include <QString>
#include <QtGlobal>
#include <functional>
#include <optional>

namespace ports {

struct PortDescription {
    QString device; // what a choice opens: /dev/ttyUSB0, COM3
    QString description;
    QString manufacturer;
    QString serialNumber;
    std::optional<quint16> vendorId;
    std::optional<quint16> productId;

    // USB adapters carry a vendor id; built-in ports have none.
    bool usb() const { return vendorId.has_value(); }
};

// Where the port list comes from: the system's in the utility, a made-up one
// in tests.
using PortLister = std::function<QList<PortDescription>()>;

// The serial ports the system lists now: the device database on Linux, the
// registry's serial-port map with the devices' friendly names on Windows.
QList<PortDescription> systemPorts();

// Whether device (any name for it: links are followed) is one of the
// machine's own serial ports rather than a USB adapter's: what the system
// knows of the device itself, found without opening it. Such a port is
// never taken unless asked for by name.
bool builtInPort(const QString& device);

#ifndef Q_OS_WIN
// The same against a device tree laid out as the kernel's sysfs at
// deviceTree (builtInPort's is /sys), so that a test can make a
// pseudo-terminal a built-in port without naming a real one.
bool builtInPortIn(const QString& device, const QString& deviceTree);
#endif

// USB adapters first, then the built-in ports; each group in the natural
// order of its device names (ttyUSB2 before ttyUSB10).
QList<PortDescription> ordered(QList<PortDescription> ports);

// What identifies a port to the operator, the known parts only:
// "FT232R USB UART, FTDI, serial A12345, USB 0403:6001".
QString identity(const PortDescription& port);

// Where Linux keeps a stable name for each USB serial device, made from its
// maker, model and serial number; empty where there is no such folder.
QString defaultByIdRoot();

// The link under byIdRoot that leads to device, or empty when there is none.
QString stableName(const QString& device, const QString& byIdRoot);

// Whether two names lead to the same device: the same path opened
// (serial::devicePath), an unplugged adapter's stable name its old device.
bool sameDevice(const QString& a, const QString& b);

} // namespace ports
