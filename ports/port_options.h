#pragma once

// The command-line options that map a port choice for one run, shared by
// every program that talks to the reader: --com1 DEVICE and --com2 DEVICE.

#include "port_table.h"

#include <QCommandLineParser>

namespace ports {

void addPortOptions(QCommandLineParser& parser);

// The devices given, after the parser has parsed; empty where none was.
PortTable portOptions(const QCommandLineParser& parser);

} // namespace ports
