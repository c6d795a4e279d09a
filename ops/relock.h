#pragma once

// A reader that a collection unlocked and could not lock again (lifted out
// at the wrong moment), given its password back at its next docking before
// anything else is done with it.

#include "collection.h"
#include "events.h"

#include <QByteArray>
#include <QString>

namespace serial {
class ReaderLink;
}

namespace ops {

// Done with relocked set when the reader reads back as protected (also when
// it was found so already); CommError at Relock with relockFailed when the
// lock did not read back; CannotOpen, NotConnected or Cancelled as collect()
// gives them. The port is closed on return.
CollectResult relock(serial::ReaderLink& link, Events& events, const QString& device,
                     const QByteArray& password);

} // namespace ops
