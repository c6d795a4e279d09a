#pragma once

// The operations with a link of their own, for a front end that hands in a
// port and has one stop switch: it never makes or touches the link itself.

#include "operations.h"
#include "reader_link.h"

#include <functional>

namespace ops {

class LinkedOperations {
public:
    // events must outlive this. now: the PC clock (see Session).
    LinkedOperations(Events& events, Session::PcClock now)
        : m_operations(m_link, events, std::move(now)) {}
    LinkedOperations(const LinkedOperations&) = delete;
    LinkedOperations& operator=(const LinkedOperations&) = delete;

    Operations& operations() { return m_operations; }
    // From any thread: the running operation ends Cancelled with nothing
    // more sent (a password owed back still goes out whole).
    void stop() { m_link.abort(); }
    // Also stopped once asked() says so: a stop that came before the switch
    // was handed over.
    void stopWhen(std::function<bool()> asked) { m_link.stopWhen(std::move(asked)); }

private:
    serial::ReaderLink m_link;
    Operations m_operations;
};

} // namespace ops
