#include "port_choices.h"

#include "device_settings.h"

namespace ports {

PortChoices::PortChoices(PortTable table, QSettings* store, PortLister lister, QString byIdRoot,
                         DeviceCheck check)
    : m_table(std::move(table)), m_store(store), m_lister(std::move(lister)),
      m_byIdRoot(std::move(byIdRoot)), m_check(std::move(check)) {}

void PortChoices::choose(int port, const QString& device) {
    if (port != 1 && port != 2)
        return;
    m_table.setDevice(port, device);
    if (m_store)
        config::rememberDevice(*m_store, port, device);
}

QString PortChoices::refusal(const QString& device) const {
    return m_check ? m_check(device) : QString();
}

QList<PortDescription> PortChoices::present() const {
    return m_lister ? m_lister() : QList<PortDescription>();
}

QList<PortEntry> PortChoices::entries(int port, const QList<PortDescription>& present) const {
    return portEntries(present, deviceFor(port), m_byIdRoot);
}

QString PortChoices::opensText(int port, const QList<PortDescription>& present) const {
    return ports::opensText(deviceFor(port), present);
}

} // namespace ports
