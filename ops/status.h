#pragma once

// How an operation ended: one status for every way.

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

// A stable lower-case name for scripts ("done", "cannot-open", ...).
const char* statusName(Status status);

} // namespace ops
