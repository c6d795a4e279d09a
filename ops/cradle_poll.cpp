#include "cradle_poll.h"

#include "opening.h"
#include "reader_link.h"
#include "session.h"

namespace ops {

CradlePoll pollCradle(serial::ReaderLink& link, Events& events, const QString& device,
                      bool askRecords) {
    Session session(link, events, [] { return QDateTime::currentDateTime(); });
    CradlePoll poll;
    Outcome& outcome = poll.outcome;
    outcome.operation = Operation::Probe;
    outcome.device = device;
    try {
        // Bytes without a whole answer are a reader that fails, never an
        // empty cradle.
        const Opened opened =
            openToReader(session, outcome, device, Looking::InCradle, StepNoted::WhenItFails);
        if (!opened.found)
            return poll;
        outcome.identification = opened.found;
        if (opened.ready && askRecords && !session.readerProtected()) {
            // A protected reader uploads nothing without its password, which
            // is not spent on a question asked every round.
            if (session.holdsNoRecords())
                poll.holdsRecords = false;
            else if (!session.lastReply().isEmpty())
                poll.holdsRecords = true;
        }
    } catch (const serial::LinkAborted&) {
        outcome.status = Status::Cancelled;
    }
    session.close();
    return poll;
}

} // namespace ops
