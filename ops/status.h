#pragma once

// How an operation ended: one status for every way, with a detail text that
// says more where there is more to say (the device and the system's reason,
// the file and its error).

#include <QByteArray>
#include <QString>
#include <optional>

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
    Result() = default;
    Result(Status s, QString d = {}) : status(s), detail(std::move(d)) {}

    Status status = Status::Done;
    QString detail;

    // What the operation read, where it got that far.
    // Identify and password: the protection read back; nothing when the
    // reader did not answer the query.
    std::optional<bool> isProtected;
    // Clock read and set: the reader's clock reply as it came.
    QByteArray clockReply;
    // Upload: the record lines written, and where they are when that is not
    // the file asked for (an existing file there was left as it was).
    int records = 0;
    QString keptFile;

    bool ok() const { return status == Status::Done; }
};

// A stable lower-case name for scripts ("done", "cannot-open", ...).
const char* statusName(Status status);

} // namespace ops
