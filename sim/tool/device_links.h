#pragma once

// Links in one folder, each leading to a device, as /dev/serial/by-id/ holds
// them. A link of the name that leads elsewhere is never replaced; every link
// made here goes again with this object, unless it no longer leads where it
// was made to.

#include <QByteArray>
#include <QString>
#include <optional>
#include <utility>
#include <vector>

namespace simtool {

class DeviceLinks {
public:
    explicit DeviceLinks(const QString& folder);
    ~DeviceLinks();
    DeviceLinks(const DeviceLinks&) = delete;
    DeviceLinks& operator=(const DeviceLinks&) = delete;

    // The link's path: the folder made absolute, and the name.
    QString pathOf(const QString& name) const;

    // Makes the link `name` to `target`; one already there that leads to
    // `target` is taken as made. The reason, naming the link, when neither.
    std::optional<QString> add(const QString& name, const QString& target);

private:
    QString m_folder;
    std::vector<std::pair<QByteArray, QByteArray>> m_made; // link, target
};

} // namespace simtool
