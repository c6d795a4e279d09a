#pragma once

#include <QString>

namespace ports {

// Which device each of the window's two port choices opens: a device path
// (/dev/ttyUSB0, /dev/serial/by-id/...) or a port name (COM3).
struct PortTable {
    QString com1;
    QString com2;

    // Device for port number 1 or 2; empty for any other number.
    QString deviceFor(int port) const;
    // Sets the device of port number 1 or 2; any other number is ignored.
    void setDevice(int port, const QString& device);
};

// The first two built-in ports, which a choice opens when nothing else is set.
PortTable defaultPortTable();

} // namespace ports
