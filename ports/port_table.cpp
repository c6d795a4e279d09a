#include "port_table.h"

namespace ports {

QString PortTable::deviceFor(int port) const {
    switch (port) {
    case 1:
        return com1;
    case 2:
        return com2;
    default:
        return {};
    }
}

void PortTable::setDevice(int port, const QString& device) {
    if (port == 1)
        com1 = device;
    else if (port == 2)
        com2 = device;
}

PortTable defaultPortTable() {
#ifdef Q_OS_WIN
    return {QStringLiteral("COM1"), QStringLiteral("COM2")};
#else
    return {QStringLiteral("/dev/ttyS0"), QStringLiteral("/dev/ttyS1")};
#endif
}

} // namespace ports
