#pragma once

// A simulated hand-held reader on the master side of a pseudo-terminal.
//
// It deliberately shares no code with protocol/: it frames and parses the
// reader's commands on its own, so a mistake on one side shows on the other.
// Plain C++ (no Qt) so it can run on its own thread without an event loop.

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace sim {

using Clock = std::chrono::steady_clock;

// What the reader holds. Its clock is kept as an offset from the host's
// system clock, so it runs on like a real one.
struct ReaderState {
    std::string identification = "QUAR ZT SERIES  1 V2.10"; // character 17 is the type code
    bool passwordProtected = false;
    std::string password = "     "; // five characters
    std::chrono::seconds clockOffset{0};
    int recordLength = 40;
    bool timeStamping = true;
    int maxRecords = 32767;
    std::vector<std::string> records;
};

// How the reader deviates from its normal answer to one kind of command.
// Command names: "V", "p", "t", "+", "\\", "r", "cl", "lr", "l", "$" (password),
// "?" (anything unrecognised).
struct Fault {
    bool noAnswer = false;                     // send nothing at all
    std::optional<std::string> replace;        // send these bytes instead (no CR added)
    std::size_t cutAfter = std::string::npos;  // send only the first N bytes of the answer
    std::size_t gapBefore = std::string::npos; // pause before answer byte N (0-based)...
    std::chrono::milliseconds gap{0};          // ...for this long
    std::string extra;                         // bytes sent right after the answer
    bool hangUp = false;                       // close the line instead of answering
};

// One byte on the line, as the reader saw it.
struct LineByte {
    Clock::time_point at;
    bool fromHost = false; // true: received by the reader; false: sent by it
    unsigned char byte = 0;
};

class SimReader {
public:
    explicit SimReader(ReaderState initial = {});
    ~SimReader(); // stops the thread and closes both ends
    SimReader(const SimReader&) = delete;
    SimReader& operator=(const SimReader&) = delete;

    // Path of the slave side, e.g. "/dev/pts/5": what the host opens.
    std::string portName() const;

    // Line model. byteTime is the time one byte takes on the line in each
    // direction (default 10 bits at 9600 baud, about 1042 us); zero means
    // unpaced. turnaround is the reader's own delay before it answers.
    void setByteTime(std::chrono::microseconds t);
    void setTurnaround(std::chrono::microseconds t);

    ReaderState state() const;
    void setState(const ReaderState& s);

    // Applies `fault` to the answers of command `name`: the first `skip`
    // occurrences are answered normally, then `count` are faulted (-1: all).
    // Occurrences count from this call; a new fault for a name replaces the old.
    void setFault(const std::string& name, Fault fault, int skip = 0, int count = -1);
    void clearFaults();

    // Writes bytes to the line at once (stale input, noise), paced like an
    // answer and after any answer already on its way.
    void inject(const std::string& bytes);
    // Closes the master side, as when a USB adapter is pulled; returns once
    // it is closed. The reader stays silent from then on.
    void hangUp();

    // Everything the reader received from the host, in order.
    std::string received() const;
    // The frames the host sent, split as the reader framed them.
    std::vector<std::string> commands() const;
    // Every byte in both directions with its time, in time order: a received
    // byte at the time the line model counts it received, a sent one when written.
    std::vector<LineByte> trace() const;
    // Forgets what was recorded: trace(), received() and commands().
    void clearTrace();
    // What was recorded since the last clear, then forgotten, in one step:
    // for a long run that logs as it goes.
    struct Recorded {
        std::vector<LineByte> trace;
        std::vector<std::string> commands;
    };
    Recorded takeRecorded();

    // Blocks until `pred(received())` holds or the timeout passes. `pred` runs
    // without the reader's lock held, on a copy.
    bool waitFor(const std::function<bool(const std::string&)>& pred,
                 std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace sim
