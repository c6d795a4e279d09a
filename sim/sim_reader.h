#pragma once

// A simulated hand-held reader on its own thread: the reader's model
// (reader_model.h) at the end of a line (line_end.h) with the line's timing
// (line_timing.h). By default the line is a pseudo-terminal, which the host
// opens as a serial device; an InProcessLine connects it to a serial backend
// in the same process instead.
// Plain C++ (no Qt) so it can run on its own thread without an event loop.

#include "line_end.h"
#include "line_timing.h"
#include "reader_model.h"

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace sim {

class SimReader {
public:
#ifndef _WIN32
    // On a new pseudo-terminal; throws std::system_error when none can be had.
    explicit SimReader(ReaderState initial = {});
#endif
    // On the given line, which the host knows as `name`.
    SimReader(ReaderState initial, std::shared_ptr<LineEnd> line, std::string name);
    ~SimReader(); // stops the thread and hangs up the line
    SimReader(const SimReader&) = delete;
    SimReader& operator=(const SimReader&) = delete;

    // What the host opens: on a pseudo-terminal the path of its slave side,
    // e.g. "/dev/pts/5".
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
    // See ReaderModel::addAfterEnd.
    void addAfterEnd(std::string record, int ends = 1);

    // Out of its cradle a reader hears nothing and answers nothing (the
    // host's bytes are in trace() only), and an answer on its way is cut
    // off; back in, it answers again with what it
    // holds (records added meanwhile included). Docked from the start.
    void setDocked(bool docked);
    bool docked() const;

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
