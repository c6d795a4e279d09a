#include "port_table.h"

namespace serial {

QString PortTable::deviceFor(int portNumber) const {
    switch (portNumber) {
    case 1:
        return com1;
    case 2:
        return com2;
    default:
        return {};
    }
}

PortTable defaultPortTable() {
#ifdef Q_OS_WIN
    return {QStringLiteral("COM1"), QStringLiteral("COM2")};
#else
    return {QStringLiteral("/dev/ttyS0"), QStringLiteral("/dev/ttyS1")};
#endif
}

} // namespace serial
