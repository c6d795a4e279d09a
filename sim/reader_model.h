#pragma once

// The simulated reader itself: what it holds, how it frames the host's bytes
// into commands, what it answers, and how a fault bends an answer. No line,
// no time, no thread: the caller feeds it bytes and puts its answers on a
// line (line_timing.h).
//
// It deliberately shares no code with protocol/: it frames and parses the
// reader's commands on its own, so a mistake on one side shows on the other.

#include <chrono>
#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace sim {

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

// What goes back on the line for one command.
struct Answer {
    std::string bytes; // empty: nothing is sent
    std::size_t gapBefore = std::string::npos;
    std::chrono::milliseconds gap{0};
    bool hangUp = false; // the line closes instead
};

class ReaderModel {
public:
    explicit ReaderModel(ReaderState initial = {}) : m_state(std::move(initial)) {}

    const ReaderState& state() const { return m_state; }
    void setState(const ReaderState& s) { m_state = s; }

    // Faults the answers of command `name`: the first `skip` occurrences
    // from now are answered normally, then `count` are faulted (-1: all).
    void setFault(const std::string& name, Fault fault, int skip, int count);
    void clearFaults() { m_faults.clear(); }
    // A record scanned just after an upload's end: added to the records as
    // soon as the `ends`-th "END" from now has been answered.
    void addAfterEnd(std::string record, int ends = 1);

    // Takes one byte from the line; the frame it completes, if any.
    std::optional<std::string> receive(unsigned char byte);
    // Forgets a command half received (the reader left its cradle mid-frame).
    void dropPartialFrame() { m_frame.clear(); }
    // Acts on a whole frame and says what goes back. A fault changes only
    // what is sent: the command still acts.
    Answer actOn(const std::string& frame);

private:
    struct FaultRule {
        Fault fault;
        int skip = 0;
        int count = -1;
        int seen = 0;
    };

    std::string normalAnswer(const std::string& name, const std::string& frame);
    std::optional<Fault> faultFor(const std::string& name);

    ReaderState m_state;
    std::optional<std::size_t> m_uploadCursor;
    std::map<std::string, FaultRule> m_faults;
    std::multimap<int, std::string> m_afterEnd; // by the END answer that brings them
    int m_ends = 0;                             // END answers so far
    std::string m_frame;
};

} // namespace sim
