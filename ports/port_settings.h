#pragma once

// The order in which a run picks each choice's device: the command line,
// else the device the settings file remembers (config/), else the default.

#include "port_table.h"

#include <QSettings>

namespace ports {

// For each choice: the device given on the command line (options; empty
// where none was given), else the remembered one, else the default.
PortTable resolvePortTable(const PortTable& options, const QSettings& settings,
                           const PortTable& defaults = defaultPortTable());

} // namespace ports
