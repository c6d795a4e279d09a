// The serial ports as Windows lists them: the registry's serial-port map
// (every COM port a driver made), with what the device manager knows of each
// (its friendly name, maker, USB vendor and product), without opening any.

#include "port_list.h"

#include <QHash>
#include <QRegularExpression>

#include <windows.h>

#include <devguid.h>
#include <setupapi.h>

namespace ports {

namespace {

struct Known {
    QString description;
    QString manufacturer;
    QString serialNumber;
    std::optional<quint16> vendorId;
    std::optional<quint16> productId;
};

QString registryText(HKEY key, const wchar_t* name) {
    wchar_t value[256] = {};
    DWORD size = sizeof value - sizeof(wchar_t);
    DWORD type = 0;
    if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(value), &size) !=
            ERROR_SUCCESS ||
        type != REG_SZ)
        return {};
    return QString::fromWCharArray(value).trimmed();
}

QString deviceProperty(HDEVINFO set, SP_DEVINFO_DATA& device, DWORD property) {
    wchar_t value[512] = {};
    if (!SetupDiGetDeviceRegistryPropertyW(set, &device, property, nullptr,
                                           reinterpret_cast<BYTE*>(value), sizeof value - 2,
                                           nullptr))
        return {};
    return QString::fromWCharArray(value).trimmed();
}

// What the device manager knows of each port, by its COM name.
QHash<QString, Known> knownPorts() {
    QHash<QString, Known> known;
    HDEVINFO set = SetupDiGetClassDevsW(&GUID_DEVCLASS_PORTS, nullptr, nullptr, DIGCF_PRESENT);
    if (set == INVALID_HANDLE_VALUE)
        return known;
    static const QRegularExpression usbIds(
        QStringLiteral("VID_([0-9A-Fa-f]{4}).PID_([0-9A-Fa-f]{4})"));
    SP_DEVINFO_DATA device{};
    device.cbSize = sizeof device;
    for (DWORD i = 0; SetupDiEnumDeviceInfo(set, i, &device); ++i) {
        HKEY key = SetupDiOpenDevRegKey(set, &device, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_READ);
        if (key == INVALID_HANDLE_VALUE)
            continue;
        const QString name = registryText(key, L"PortName");
        RegCloseKey(key);
        if (!name.startsWith(QLatin1String("COM")))
            continue;
        Known k;
        k.description = deviceProperty(set, device, SPDRP_FRIENDLYNAME);
        // "USB Serial Port (COM3)": the port's name is shown apart.
        k.description.remove(QStringLiteral(" (%1)").arg(name));
        k.manufacturer = deviceProperty(set, device, SPDRP_MFG);
        wchar_t instance[512] = {};
        if (SetupDiGetDeviceInstanceIdW(set, &device, instance, 511, nullptr)) {
            const QString id = QString::fromWCharArray(instance);
            const auto m = usbIds.match(id);
            if (m.hasMatch()) {
                k.vendorId = quint16(m.captured(1).toUShort(nullptr, 16));
                k.productId = quint16(m.captured(2).toUShort(nullptr, 16));
                // USB\VID_0403&PID_6001\A12345: the last part is the serial.
                const QString last = id.section(QLatin1Char('\\'), -1);
                if (id.startsWith(QLatin1String("USB\\"), Qt::CaseInsensitive) &&
                    !last.contains(QLatin1Char('&')))
                    k.serialNumber = last;
            }
        }
        known.insert(name, k);
    }
    SetupDiDestroyDeviceInfoList(set);
    return known;
}

} // namespace

QList<PortDescription> systemPorts() {
    QList<PortDescription> list;
    const QHash<QString, Known> known = knownPorts();
    HKEY map = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_READ, &map) !=
        ERROR_SUCCESS)
        return list;
    for (DWORD i = 0;; ++i) {
        wchar_t valueName[256] = {};
        DWORD nameLength = 255;
        wchar_t data[64] = {};
        DWORD dataSize = sizeof data - sizeof(wchar_t);
        DWORD type = 0;
        const LONG rc = RegEnumValueW(map, i, valueName, &nameLength, nullptr, &type,
                                      reinterpret_cast<BYTE*>(data), &dataSize);
        if (rc == ERROR_NO_MORE_ITEMS)
            break;
        if (rc != ERROR_SUCCESS || type != REG_SZ)
            continue;
        PortDescription port;
        port.device = QString::fromWCharArray(data).trimmed();
        if (port.device.isEmpty())
            continue;
        const Known k = known.value(port.device);
        port.description = k.description;
        port.manufacturer = k.manufacturer;
        port.serialNumber = k.serialNumber;
        port.vendorId = k.vendorId;
        port.productId = k.productId;
        list << port;
    }
    RegCloseKey(map);
    return list;
}

bool builtInPort(const QString& device) {
    // "\\.\COM3" and "COM3" are the same port; the registry says which
    // ports are on USB.
    QString name = device;
    if (name.startsWith(QLatin1String("\\\\.\\")))
        name.remove(0, 4);
    for (const PortDescription& port : systemPorts()) {
        if (port.device.compare(name, Qt::CaseInsensitive) == 0)
            return !port.usb();
    }
    return false;
}

} // namespace ports
