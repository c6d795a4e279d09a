#pragma once

// How a run of quar-zt-cli ends, and the exit code for each way: one per
// status, so that a script can tell the causes apart without parsing text.

#include "status.h"

#include <QString>

namespace cli {

enum ExitCode : int {
    Done = 0,
    Declined = 1, // the operator answered no at the prompt
    Usage = 2,    // bad options, invalid input, no port, --yes missing without a terminal, unusable
                  // settings file
    CannotOpen = 3,
    NotConnected = 4,
    Protected = 5,
    CommError = 6,
    FileError = 7,
    CountLimit = 8,
    // After a termination signal: 128 + its number (129 SIGHUP, 130 SIGINT, 143 SIGTERM;
    // on Windows 130 Ctrl+C, 149 Ctrl+Break, 143 the console closed).
    SignalBase = 128,
};

struct Ending {
    ops::Status status = ops::Status::Done;
    bool usage = false; // refused before any operation ran: the command line cannot be done
    int signal = 0;     // the termination signal that cancelled the operation
    // A failure a signal does not stand for: a reader left without its
    // password keeps its own ending after a stop.
    bool outlivesStop = false;
};

// "usage" for a usage ending, else the operation's status name ("done", ...).
QString endingName(const Ending& ending);
int exitCode(const Ending& ending);

// The table of codes, as --help and the manual page print it.
QString exitCodeTable();

} // namespace cli
