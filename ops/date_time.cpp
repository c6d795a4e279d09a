#include "operations.h"

#include "frames.h"
#include "reader_link.h"
#include "replies.h"

namespace ops {

Result Operations::readdt(const Port& port) {
    if (!portChosen(port))
        return {Status::NoPort, {}};
    if (Result opened = opencomm(port); !opened.ok())
        return opened;
    send(protocol::clockQuery());
    // Whatever waits now predates the query; the reply is what comes after.
    m_link.drain();
    m_link.flush();
    m_link.getinput(replystr, 20, 100);
    m_events.readerClock(protocol::clockDisplayText(replystr, m_pcYear()));
    Result done;
    done.clockReply = replystr;
    m_link.drain();
    m_link.flush();
    m_link.close();
    return done;
}

Result Operations::readClock(const Port& port) {
    return run([&]() -> Result {
        if (!portChosen(port))
            return {Status::NoPort, {}};
        if (Result opened = openReader(port, Protection::Ignore); !opened.ok())
            return opened;
        m_link.close();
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
        const QByteArray pc = request.pcClockText();
        const auto at = [&pc](int position) { return pc.mid(position - 1, 2); };
        send(protocol::clockSetCommand({at(9), at(1), at(4), at(13), at(16), at(19)}));
        m_link.drain();
        m_link.flush();
        m_link.close();
        sleepMs(100);
        const Result readBack = readdt(request.port);
        sleepMs(100);
        return readBack;
    });
}

} // namespace ops
