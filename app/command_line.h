#pragma once

// The command line of the window's programs, read on a core application
// before any window exists: --help and --version answer without a display,
// and a mistake ends the program before it opens one.

#include "port_table.h"
#include "tracing.h"

#include <QString>
#include <functional>
#include <memory>
#include <optional>

namespace app {

struct Program {
    QString name; // the application name, "quar-zt"
    QString version;
    // Asked once the core application exists (it may need the settings
    // file's location).
    std::function<QString()> description;
    bool portOptions = false; // takes --com1 DEVICE and --com2 DEVICE
    bool logOption = false;   // takes --log FILE
};

struct CommandLine {
    ports::PortTable ports; // the devices given for this run
    std::optional<QString> logFile;
    // --trace FILE's, opened before any window: none without it.
    std::shared_ptr<trace::Tracing> tracing;
    std::optional<int> exit; // set when the program ends here
};

// Prints help, the version or the mistake itself (a trace file that cannot
// be used is one).
CommandLine parseCommandLine(int argc, char* argv[], const Program& program);

} // namespace app
