#include "port_settings.h"

#include "device_settings.h"

namespace ports {

PortTable resolvePortTable(const PortTable& options, const QSettings& settings,
                           const PortTable& defaults) {
    PortTable table;
    for (int port : {1, 2}) {
        QString device = options.deviceFor(port);
        if (device.isEmpty())
            device = config::rememberedDevice(settings, port);
        if (device.isEmpty())
            device = defaults.deviceFor(port);
        table.setDevice(port, device);
    }
    return table;
}

} // namespace ports
