#pragma once

// The command-line options that map a port choice for one run, shared by
// every program that talks to the reader: --com1 DEVICE and --com2 DEVICE;
// and the help text every program prints.

#include "port_table.h"

#include <QCommandLineParser>

namespace ports {

void addPortOptions(QCommandLineParser& parser);

// The devices given, after the parser has parsed; empty where none was.
PortTable portOptions(const QCommandLineParser& parser);

// The parser's help headed "Usage: " and the program's name (the
// application name), not the path it was started by.
QString helpText(const QCommandLineParser& parser);

} // namespace ports
