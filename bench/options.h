#pragma once

// The command line of quar-zt-bench.

#include "figure.h"

#include <QString>
#include <QStringList>
#include <optional>

class QCoreApplication;

namespace bench {

struct Options {
    Settings settings;
    QString jsonPath;
    QStringList figures;                // keys to run; all when empty
    std::optional<QString> memoryChild; // hidden: run as the child of the memory figure
};

// Parses the application's arguments; prints help or an error and exits on
// --help or a bad argument. `figureKeys` are the keys --figure accepts.
Options parseOptions(const QCoreApplication& app, const QStringList& figureKeys);

} // namespace bench
