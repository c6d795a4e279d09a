#include "operations.h"

namespace ops {

void Operations::readdt(Outcome& outcome, const Port& port) {
    if (!checkPort(outcome, port) || !opencomm(outcome, port))
        return;
    outcome.clock = m_session.readClock();
    m_session.close();
}

Outcome Operations::readClock(const Port& port) {
    return run(Operation::ReadClock, [&](Outcome& outcome) {
        if (!checkPort(outcome, port) || !openReader(outcome, port, Refusing::Nothing))
            return;
        m_session.close();
        readdt(outcome, port);
    });
}

Outcome Operations::setClock(const ClockSetRequest& request) {
    return run(Operation::SetClock, [&](Outcome& outcome) {
        if (!checkPort(outcome, request.port) ||
            !openReader(outcome, request.port, Refusing::Protected))
            return;
        m_events.clockSetRunning(true);
        struct Running {
            Events& events;
            ~Running() { events.clockSetRunning(false); }
        } running{m_events};

        // One reading of the clock text: the fields all come from the same tick.
        m_session.setClock(request.pcClockText());
        m_session.close();
        m_session.sleepMs(100);
        readdt(outcome, request.port);
        m_session.sleepMs(100);
    });
}

} // namespace ops
