#pragma once

// The frames of a collection on a reader's line, and its two passes.

#include "sim_reader.h"

#include <string>
#include <vector>

namespace bench {

// A frame the host sent, with the index of its first byte in the trace.
struct Frame {
    std::string text;
    std::size_t first = 0;
};
std::vector<Frame> framesIn(const std::vector<sim::LineByte>& trace);

// The first pass of a verified collection: its upload start to the second
// pass's start. Throws BenchFailure, naming `figure`, without two passes.
struct Passes {
    std::size_t first = 0;  // index of the first pass's upload start
    std::size_t second = 0; // and of the second's
    double passLine = 0;    // s, the first pass's bytes on the line
    double betweenMs = 0;   // the first pass's end marker to the second's start (the commit)
};
Passes passesIn(const std::vector<sim::LineByte>& trace, const std::string& figure);

} // namespace bench
