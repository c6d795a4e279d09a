#pragma once

// The opening every piece of work on one reader starts with, whatever runs
// it (an operation, a collection, a cradle's poll, a relock): the port
// opened, the path that opened or why it did not noted in the facts, then
// the reader looked for. Nothing is reported or closed here: what a failure
// means next (a message, a close) is the caller's.

#include "outcome.h"
#include "session.h"

#include <QString>
#include <optional>

namespace ops {

// How the reader is looked for once the port is open.
enum class Looking {
    Connected, // reader_connected: any failure to answer is a reader not connected
    // A cradle that may be empty: silence is no reader, but bytes without a
    // whole answer are a reader that fails.
    InCradle,
};

// Where facts.step stands while the opening runs: at each step as it begins
// (a stop then says where it came), or only at the step that failed.
enum class StepNoted { AsItBegins, WhenItFails };

// Opens device; false with status CannotOpen at step Open.
bool openPort(Session& session, ReaderFacts& facts, const QString& device, StepNoted noted);

struct Opened {
    // The port is open and a reader answered: the work goes on.
    bool ready = false;
    // What the reader check found, once the port opened.
    std::optional<Identification> found;
};

// openPort, then the reader check; a reader that does not answer leaves
// status NotConnected (or CommError, see Looking) at step Identify.
Opened openToReader(Session& session, ReaderFacts& facts, const QString& device, Looking looking,
                    StepNoted noted);

} // namespace ops
