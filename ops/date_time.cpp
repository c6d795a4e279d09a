#include "operations.h"

#include "reader_link.h"

namespace ops {

Result Operations::readdt(const Port& port) {
    if (!portChosen(port))
        return {Status::NoPort, {}};
    if (Result opened = opencomm(port); !opened.ok())
        return opened;
    Result done;
    done.clockReply = m_session.readClock();
    m_session.close();
    return done;
}

Result Operations::readClock(const Port& port) {
    return run([&]() -> Result {
        if (!portChosen(port))
            return {Status::NoPort, {}};
        if (Result opened = openReader(port, Protection::Ignore); !opened.ok())
            return opened;
        m_session.close();
        return readdt(port);
    });
}

Result Operations::setClock(const ClockSetRequest& request) {
    return run([&]() -> Result {
        if (!portChosen(request.port))
            return {Status::NoPort, {}};
        if (Result opened = openReader(request.port, Protection::Refuse); !opened.ok())
            return opened;
        m_events.clockSetRunning(true);
        struct Running {
            Events& events;
            ~Running() { events.clockSetRunning(false); }
        } running{m_events};

        // One reading of the clock text: the fields all come from the same tick.
        m_session.setClock(request.pcClockText());
        m_session.close();
        m_session.sleepMs(100);
        const Result readBack = readdt(request.port);
        m_session.sleepMs(100);
        return readBack;
    });
}

} // namespace ops
