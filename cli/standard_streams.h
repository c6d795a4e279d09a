#pragma once

// Standard input, output and error that were closed when the program
// started. Their numbers are taken at once, before anything else is opened,
// so that no port, file or Qt's own descriptors get a number meant for them
// (a message would otherwise go to a serial port). What takes them refuses
// every read and write, so nothing meant for a closed stream is lost unseen.

namespace cli {

struct StandardStreams {
    bool inClosed = false;
    bool outClosed = false;
    bool errClosed = false;
};

// Called first in main().
StandardStreams holdClosedStreams();

} // namespace cli
