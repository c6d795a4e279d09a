#include "probe.h"

#include "cradle_poll.h"

namespace ops {

Outcome probe(serial::ReaderLink& link, Events& events, const QString& device) {
    return pollCradle(link, events, device, false).outcome;
}

} // namespace ops
