#pragma once

// Which adapter holds a reader: the opening sequence's identify on one
// device and nothing else, for a probe of many at once.

#include "events.h"
#include "outcome.h"

#include <QString>

namespace serial {
class ReaderLink;
}

namespace ops {

// Done when a reader answered; CannotOpen with the open failure,
// NotConnected when not one byte answered (identification->heard false),
// CommError at Identify when an answer began and did not finish, or
// Cancelled after a stop. The port is closed on return.
Outcome probe(serial::ReaderLink& link, Events& events, const QString& device);

} // namespace ops
