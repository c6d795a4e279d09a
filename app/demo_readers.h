#pragma once

// The two simulated readers the demo and the screenshots are wired to.

#include "sim_reader.h"

#include <string>

namespace demo {

// Says which program this is: the real utility keeps its caption.
inline constexpr char windowTitle[] = "QUAR ZT - demo, simulated readers";

// COM1: an unprotected reader holding 25 sample records.
inline sim::ReaderState sampleReader() {
    sim::ReaderState s;
    s.identification = "QUAR ZT SERIES  1 DEMO READER";
    for (int i = 1; i <= 25; ++i)
        s.records.push_back("ITEM" + std::to_string(1000 + i) + " QTY " + std::to_string(i * 3));
    return s;
}

// COM2: a password-protected reader; its password is 12345.
inline sim::ReaderState protectedReader() {
    sim::ReaderState s;
    s.identification = "QUAR ZT SERIES  3 PROTECTED DEMO";
    s.passwordProtected = true;
    s.password = "12345";
    s.records = {"LOCKED RECORD"};
    return s;
}

} // namespace demo
