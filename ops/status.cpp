#include "status.h"

namespace ops {

const char* statusName(Status status) {
    switch (status) {
    case Status::Done:
        return "done";
    case Status::NoPort:
        return "no-port";
    case Status::InvalidInput:
        return "invalid-input";
    case Status::Declined:
        return "declined";
    case Status::CannotOpen:
        return "cannot-open";
    case Status::NotConnected:
        return "not-connected";
    case Status::Protected:
        return "protected";
    case Status::CommError:
        return "communication-error";
    case Status::FileError:
        return "file-error";
    case Status::CountLimit:
        return "count-limit";
    case Status::Cancelled:
        return "cancelled";
    }
    return "unknown";
}

} // namespace ops
