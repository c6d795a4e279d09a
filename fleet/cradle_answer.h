#pragma once

// What a cradle's answer counts as for the docking, from the core's facts:
// not one byte (an empty cradle, or a lost answer) or bytes without a whole
// answer (a reader that fails).

#include "collection.h"
#include "cradle_poll.h"

#include <QByteArray>
#include <QString>
#include <optional>

namespace fleet {

// One poll of an adapter, as the docking decides on it.
struct PollResult {
    enum class Kind {
        Answered,   // a whole identification
        Absent,     // not one byte came: an empty cradle, or a lost answer
        Partial,    // bytes without a whole answer: a reader, failing
        CannotOpen, // says nothing of the cradle
        Stopped,
    };
    Kind kind = Kind::Absent;
    QByteArray identification; // as it came, also when cut short
    QString opened;            // the path opened
    std::optional<serial::OpenFailure> openFailure;
    // Asked of a docked reader that was cleared: it holds records again.
    std::optional<bool> holdsRecords;
};

PollResult pollResult(const ops::CradlePoll& poll);

// A collection (or a relock) that found not one byte in answer to its
// identify: the reader left between the poll and the collection.
bool foundCradleEmpty(const ops::CollectResult& result);

} // namespace fleet
