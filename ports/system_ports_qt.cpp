// The serial ports as Qt Serial Port lists them (Linux): from the system's
// device database, without opening any.

#include "port_list.h"

#include <QSerialPortInfo>

namespace ports {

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
