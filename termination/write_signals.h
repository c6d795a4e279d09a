#pragma once

// The signals a failing write raises (a pipe nobody reads, a file-size
// limit) kill a process by default, with the port in mid-exchange and a
// file cut mid-line. Ignored, the write fails instead with its reason
// ("Broken pipe", "File too large"), which the program reports.

namespace termination {

void ignoreWriteSignals();

} // namespace termination
