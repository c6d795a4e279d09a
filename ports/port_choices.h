#pragma once

// The devices behind the window's two port choices for one run: what each
// opens now, what the machine offers instead, and where a new choice is
// remembered.

#include "device_check.h"
#include "port_entries.h"
#include "port_list.h"
#include "port_table.h"

#include <QSettings>

namespace ports {

class PortChoices {
public:
    // table: the devices the run starts with (resolvePortTable). store: where
    // a choice is remembered; it must outlive this. Without one a choice
    // lasts for the run only. lister: the ports offered; without one none
    // are listed, so nothing asks the system unless told to. Listing is left
    // to the operator's asking: the system's own listing may open built-in
    // ports to probe them. check: what a device the operator types in must
    // pass before it is chosen.
    PortChoices(PortTable table, QSettings* store = nullptr, PortLister lister = {},
                QString byIdRoot = defaultByIdRoot(), DeviceCheck check = characterDeviceProblem);

    QString deviceFor(int port) const { return m_table.deviceFor(port); }
    const PortTable& table() const { return m_table; }

    // Maps port 1 or 2 to device for the rest of the run, and remembers it.
    void choose(int port, const QString& device);
    // Why a device the operator typed in cannot be chosen; empty when it can.
    QString refusal(const QString& device) const;

    // The ports the lister offers now.
    QList<PortDescription> present() const;
    // The menu's entries for port 1 or 2 among the ports present (portEntries()).
    QList<PortEntry> entries(int port, const QList<PortDescription>& present) const;
    // What port 1 or 2 opens, identified among the ports present (opensText()).
    QString opensText(int port, const QList<PortDescription>& present) const;

private:
    PortTable m_table;
    QSettings* m_store;
    PortLister m_lister;
    QString m_byIdRoot;
    DeviceCheck m_check;
};

} // namespace ports
