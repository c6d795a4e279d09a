#pragma once

// How an upload's reading of records ended, as the status an operation ends
// with: one decision for the upload and both reads of a collection.

#include "outcome.h"

namespace ops {

// Done for a reading that reached its end marker; SinkFailed is the file's
// failure (or, in a check pass, a record that differed), FileError.
Status statusOf(RecordsEnd end);

} // namespace ops
