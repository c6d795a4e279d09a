#pragma once

// The question a watch asks a cradle every round: the opening sequence's
// identify and, for a reader known to have been cleared, whether it holds
// records again (a reader swapped for one of the same identification).

#include "events.h"
#include "outcome.h"

#include <QString>
#include <optional>

namespace serial {
class ReaderLink;
}

namespace ops {

struct CradlePoll {
    Outcome outcome; // as probe() gives it
    // Asked only with askRecords, of a reader that answered and reads as
    // unprotected: true when a record came to the first request, false when
    // the end marker did; nothing when it could not tell.
    std::optional<bool> holdsRecords;
};

// The port is closed on return.
CradlePoll pollCradle(serial::ReaderLink& link, Events& events, const QString& device,
                      bool askRecords);

} // namespace ops
