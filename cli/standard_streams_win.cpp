#include "standard_streams.h"

namespace cli {

// A Windows program started without a stream gets no handle for it, and
// nothing else takes its place: a write there fails with its own reason.
StandardStreams holdClosedStreams() {
    return {};
}

} // namespace cli
