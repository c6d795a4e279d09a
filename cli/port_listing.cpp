#include "port_listing.h"

#include "port_table.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QSerialPortInfo>
#include <algorithm>
#include <cstdio>

namespace cli {

ops::Port resolvePort(const Invocation& invocation) {
    if (invocation.device)
        return *invocation.device;
    if (invocation.com)
        return serial::defaultPortTable().deviceFor(*invocation.com);
    return std::nullopt;
}

Ending listPorts(const Invocation& invocation, Report& report) {
    QList<QSerialPortInfo> listed = QSerialPortInfo::availablePorts();
    // USB adapters first: the ports a reader is most likely on.
    std::stable_sort(listed.begin(), listed.end(), [](const auto& a, const auto& b) {
        return a.hasVendorIdentifier() && !b.hasVendorIdentifier();
    });
    QJsonArray ports;
    for (const QSerialPortInfo& info : listed) {
        const QString line = info.systemLocation() + QStringLiteral("  ") + info.description();
        if (!invocation.json)
            std::printf("%s\n", qPrintable(line.trimmed()));
        ports.append(QJsonObject{{QStringLiteral("device"), info.systemLocation()},
                                 {QStringLiteral("description"), info.description()}});
    }
    report.set(QStringLiteral("ports"), ports);
    return {};
}

} // namespace cli
