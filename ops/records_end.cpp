/*
 * Translates the way a reading ended into a status.
 */
#include "records_end.h"

namespace ops {

Status statusOf(RecordsEnd end) {
    switch (end) {
    case RecordsEnd::Complete:
        return Status::Done;
    case RecordsEnd::Broken:
    case RecordsEnd::TooLong:
        return Status::CommError;
    case RecordsEnd::SinkFailed:
        return Status::FileError;
    case RecordsEnd::CountLimit:
        return Status::CountLimit;
    }
    // A value that no case names counts as a communication error.
    return Status::CommError;
}

} // namespace ops
