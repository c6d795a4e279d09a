#include "reader_targets.h"

#include "device_settings.h"
#include "platform_words.h"
#include "port_identity.h"
#include "port_list.h"
#include "user_settings.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>

#include <algorithm>

namespace cli {

namespace {
QString labelFor(const QString& device, const QString& byId) {
    // A stable name says which adapter it is, wherever it is plugged in.
    const QString stable = QFileInfo(device).isSymLink() ? device : ports::stableName(device, byId);
    return QFileInfo(stable.isEmpty() ? device : stable).fileName();
}
} // namespace

QString byIdFolder(const QString& byIdRoot) {
    return byIdRoot.isEmpty() ? ports::defaultByIdRoot() : byIdRoot;
}

QList<ReaderTarget> adaptersIn(const QString& folder, bool builtIn) {
    QList<ReaderTarget> found;
    if (folder.isEmpty())
        return found;
    const QFileInfoList links = QDir(folder).entryInfoList(
        QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo& link : links) {
        // A link whose device is gone is an adapter that is not plugged in.
        // Whatever a link is called, the port it leads to decides.
        if (link.isSymLink() && link.exists() &&
            (builtIn || !ports::builtInPort(link.absoluteFilePath())))
            found << ReaderTarget{link.absoluteFilePath(), QString(), link.fileName(), {}};
    }
    return found;
}

namespace {
// Where the system has no folder of stable names (Windows), a USB adapter's
// port name is what the system keeps for that adapter.
QList<ReaderTarget> usbPorts() {
    QList<ReaderTarget> found;
    for (const ports::PortDescription& p : ports::ordered(ports::systemPorts())) {
        if (p.usb())
            found << ReaderTarget{p.device, QString(), QFileInfo(p.device).fileName(), {}};
    }
    return found;
}
} // namespace

ReaderTargets readerTargets(const CollectOptions& invocation, bool all) {
    ReaderTargets result;
    const QString byId = byIdFolder(invocation.byIdRoot);
    for (const QString& device : invocation.devices)
        result.targets << ReaderTarget{device, QString(), labelFor(device, byId), {}};
    if (!invocation.readers.isEmpty()) {
        const auto settings = config::userSettings();
        for (const QString& name : invocation.readers) {
            if (const QString problem = config::readerProblem(*settings, name);
                !problem.isEmpty()) {
                result.refusal = QStringLiteral("cannot use the settings file %1 for --reader "
                                                "%2: %3")
                                     .arg(words::nativePath(settings->fileName()), name, problem);
                return result;
            }
            const QString device = config::readerDevice(*settings, name);
            if (device.isEmpty()) {
                result.refusal = QStringLiteral("no reader %1 in the [readers] section of %2")
                                     .arg(name, words::nativePath(settings->fileName()));
                return result;
            }
            result.targets << ReaderTarget{device, name, name, {}};
        }
    }
    // One device once: a second job on it would only find it locked, and a
    // device named twice is a slip on the command line.
    QSet<QString> seen;
    for (const ReaderTarget& t : result.targets) {
        const QString path = ops::portPath(t.device);
        if (seen.contains(path)) {
            result.refusal = QStringLiteral("%1 is given twice").arg(t.device);
            result.targets.clear();
            return result;
        }
        seen.insert(path);
    }
    if (all) {
        const QList<ReaderTarget> adapters = adaptersFound(invocation.byIdRoot);
        if (adapters.isEmpty() && result.targets.isEmpty()) {
            result.noneFound = true;
            result.refusal = byId.isEmpty()
                                 ? QStringLiteral("no USB serial adapter on this system")
                                 : QStringLiteral("no USB adapter with a stable name in %1")
                                       .arg(words::nativePath(byId));
            return result;
        }
        result.targets = withAdapters(result.targets, adapters);
    }
    return result;
}

QList<ReaderTarget> adaptersFound(const QString& byIdRoot) {
    const QString byId = byIdFolder(byIdRoot);
    return byId.isEmpty() ? usbPorts() : adaptersIn(byId);
}

QList<ReaderTarget> withAdapters(QList<ReaderTarget> named, const QList<ReaderTarget>& adapters) {
    // Found, not named: a second name for a device already taken (two
    // links to one adapter) is noted with it.
    for (const ReaderTarget& adapter : adapters) {
        const QString path = ops::portPath(adapter.device);
        const auto same = std::find_if(named.begin(), named.end(), [&path](const ReaderTarget& t) {
            return ops::portPath(t.device) == path;
        });
        if (same != named.end())
            same->aliases << adapter.device;
        else
            named << adapter;
    }
    return named;
}

} // namespace cli
