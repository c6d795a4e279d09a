// An adapter's facts from the device registry (Windows), read only: the
// port's device among the Ports class, its driver's service, the USB ids of
// its instance, the serial number of the USB device it belongs to, and for
// an FTDI adapter the driver's LatencyTimer, kept in the same Device
// Parameters key as the port's name.

#include "adapter_facts.h"

#include <QRegularExpression>

#include <windows.h>

#include <cfgmgr32.h>
#include <devguid.h>
#include <setupapi.h>

namespace ports {

namespace {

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

QString instanceId(DEVINST instance) {
    wchar_t id[MAX_DEVICE_ID_LEN + 1] = {};
    if (CM_Get_Device_IDW(instance, id, MAX_DEVICE_ID_LEN, 0) != CR_SUCCESS)
        return {};
    return QString::fromWCharArray(id);
}

// USB\VID_0403&PID_6001\A12345: the last part, where it is a serial number
// and not a place on the hub (which holds '&').
QString usbSerial(const QString& id) {
    if (!id.startsWith(QLatin1String("USB\\"), Qt::CaseInsensitive))
        return {};
    const QString last = id.section(QLatin1Char('\\'), -1);
    return last.contains(QLatin1Char('&')) ? QString() : last;
}

void readLatency(HKEY parameters, const QString& id, AdapterFacts& facts) {
    facts.latencySource = QStringLiteral("HKLM\\SYSTEM\\CurrentControlSet\\Enum\\%1\\Device "
                                         "Parameters\\LatencyTimer")
                              .arg(id);
    DWORD value = 0;
    DWORD size = sizeof value;
    DWORD type = 0;
    const LONG rc = RegQueryValueExW(parameters, L"LatencyTimer", nullptr, &type,
                                     reinterpret_cast<BYTE*>(&value), &size);
    facts.latency = AdapterFacts::Latency::Unreadable;
    if (rc == ERROR_FILE_NOT_FOUND)
        facts.latencyProblem = QStringLiteral("the driver keeps no LatencyTimer value");
    else if (rc != ERROR_SUCCESS)
        facts.latencyProblem =
            QStringLiteral("its LatencyTimer value cannot be read (error %1)").arg(rc);
    else if (type != REG_DWORD || value > 255)
        facts.latencyProblem = QStringLiteral("its LatencyTimer value holds no number of "
                                              "milliseconds");
    else {
        facts.latency = AdapterFacts::Latency::Known;
        facts.latencyMs = int(value);
    }
}

} // namespace

AdapterFacts adapterFacts(const QString& device) {
    AdapterFacts facts;
    // "\\.\COM10" and "COM10" are the same port.
    QString name = device;
    if (name.startsWith(QLatin1String("\\\\.\\")))
        name.remove(0, 4);
    HDEVINFO set = SetupDiGetClassDevsW(&GUID_DEVCLASS_PORTS, nullptr, nullptr, DIGCF_PRESENT);
    if (set == INVALID_HANDLE_VALUE)
        return facts;
    static const QRegularExpression usbIds(
        QStringLiteral("VID_([0-9A-Fa-f]{4}).PID_([0-9A-Fa-f]{4})"));
    SP_DEVINFO_DATA info{};
    info.cbSize = sizeof info;
    for (DWORD i = 0; SetupDiEnumDeviceInfo(set, i, &info); ++i) {
        // The Device Parameters key, read only.
        HKEY parameters =
            SetupDiOpenDevRegKey(set, &info, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_READ);
        if (parameters == INVALID_HANDLE_VALUE)
            continue;
        if (registryText(parameters, L"PortName").compare(name, Qt::CaseInsensitive) != 0) {
            RegCloseKey(parameters);
            continue;
        }
        facts.driver = deviceProperty(set, info, SPDRP_SERVICE);
        const QString id = instanceId(info.DevInst);
        if (const auto m = usbIds.match(id); m.hasMatch()) {
            facts.vendorId = quint16(m.captured(1).toUShort(nullptr, 16));
            facts.productId = quint16(m.captured(2).toUShort(nullptr, 16));
        }
        facts.serialNumber = usbSerial(id);
        // FTDIBUS\VID_0403+PID_6001+A12345A\0000: the port of the FTDI
        // driver's bus, whose parent is the USB device with the serial.
        if (id.startsWith(QLatin1String("FTDIBUS\\"), Qt::CaseInsensitive)) {
            DEVINST parent = 0;
            if (facts.serialNumber.isEmpty() &&
                CM_Get_Parent(&parent, info.DevInst, 0) == CR_SUCCESS)
                facts.serialNumber = usbSerial(instanceId(parent));
            readLatency(parameters, id, facts);
        }
        RegCloseKey(parameters);
        break;
    }
    SetupDiDestroyDeviceInfoList(set);
    return facts;
}

} // namespace ports
