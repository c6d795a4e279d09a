#pragma once

// How an operation ended: one status for every way, with a detail text that
// says more where there is more to say (the device and the system's reason,
// the file and its error).

#include <QString>

namespace ops {

enum class Status {
    Done,
    NoPort,       // neither port choice selected
    InvalidInput, // a value the reader cannot take; nothing was opened
    Declined,     // the operator did not confirm
    CannotOpen,
    NotConnected,
    Protected,
    CommError,
    FileError,
    CountLimit,
    Cancelled, // the window closed or a termination signal came mid-operation
};

struct Result {
    Status status = Status::Done;
    QString detail;

    bool ok() const { return status == Status::Done; }
};

// A stable lower-case name for scripts ("done", "cannot-open", ...).
const char* statusName(Status status);

} // namespace ops
