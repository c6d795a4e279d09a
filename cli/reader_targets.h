#pragma once

// Which readers a collect or a probe works on: the devices given with --port,
// the readers named with --reader in the settings file's [readers] section,
// or every USB adapter with a stable name (--all; on Windows, where there are
// none, every USB adapter's port), never a built-in port.

#include "collect_options.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <optional>

namespace cli {

struct ReaderTarget {
    QString device; // what is opened
    QString name;   // the --reader name; empty for a device given as such
    QString label;  // what its files are named after: the name, the stable name, the device
    // Other names --all found for the same device (two links to one
    // adapter): it is collected once, under the first.
    QStringList aliases;
};

struct ReaderTargets {
    QList<ReaderTarget> targets;
    QString refusal;        // why there are none (a usage error)
    bool noneFound = false; // --all found no adapter: not a usage error
};

// The folder of stable names: --by-id, else the system's.
QString byIdFolder(const QString& byIdRoot);

// The devices and readers named; with `all`, the adapters found too.
ReaderTargets readerTargets(const CollectOptions& options, bool all);

// Every device with a stable name in folder (its links), in name order;
// a link to a built-in port only when builtIn is set.
QList<ReaderTarget> adaptersIn(const QString& folder, bool builtIn = false);

// What --all finds now: the adapters with a stable name in the folder, or
// where the system has none, every USB adapter's port.
QList<ReaderTarget> adaptersFound(const QString& byIdRoot);

// named, then every adapter that is not one of them; a second name for a
// device already there (two links to one adapter) is noted with it.
QList<ReaderTarget> withAdapters(QList<ReaderTarget> named, const QList<ReaderTarget>& adapters);

} // namespace cli
