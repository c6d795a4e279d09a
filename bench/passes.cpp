/*
 * Splits the host's bytes in a line trace into frames ended by a carriage return, then uses the
 * frames that start an upload to find where two passes begin and how long the line rested between
 * them.
 */
#include "passes.h"

#include "figure.h"
#include "host.h"
#include "stats.h"

namespace bench {

std::vector<Frame> framesIn(const std::vector<sim::LineByte>& trace) {
    std::vector<Frame> frames;
    std::string text;
    std::size_t first = 0;
    for (std::size_t i = 0; i < trace.size(); ++i) {
        if (!trace[i].fromHost)
            continue;
        if (text.empty())
            first = i;
        text += char(trace[i].byte);
        if (trace[i].byte == '\r') {
            // Text without its closing carriage return at the end of the trace yields no frame.
            frames.push_back({text, first});
            text.clear();
        }
    }
    return frames;
}

Passes passesIn(const std::vector<sim::LineByte>& trace, const std::string& figure) {
    std::vector<std::size_t> starts;
    for (const Frame& f : framesIn(trace)) {
        if (f.text == "lr\r")
            starts.push_back(f.first);
    }
    if (starts.size() < 2 || starts[1] == 0)
        throw BenchFailure(figure + ": fewer than two passes on the line");
    // The range stops before the second start; the pause runs from the byte just before it,
    // whichever side sent that.
    return {starts[0], starts[1],
            lineSeconds({trace.begin() + std::ptrdiff_t(starts[0]),
                         trace.begin() + std::ptrdiff_t(starts[1])}),
            toMs(trace[starts[1]].at - trace[starts[1] - 1].at)};
}

} // namespace bench
