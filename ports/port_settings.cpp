#include "port_settings.h"

namespace ports {

QString settingsKey(int port) {
    return QStringLiteral("ports/com%1").arg(port);
}

QString rememberedDevice(const QSettings& settings, int port) {
    return settings.value(settingsKey(port)).toString().trimmed();
}

void rememberDevice(QSettings& settings, int port, const QString& device) {
    settings.setValue(settingsKey(port), device);
    settings.sync();
}

PortTable resolvePortTable(const PortTable& options, const QSettings& settings,
                           const PortTable& defaults) {
    PortTable table;
    for (int port : {1, 2}) {
        QString device = options.deviceFor(port);
        if (device.isEmpty())
            device = rememberedDevice(settings, port);
        if (device.isEmpty())
            device = defaults.deviceFor(port);
        table.setDevice(port, device);
    }
    return table;
}

} // namespace ports
