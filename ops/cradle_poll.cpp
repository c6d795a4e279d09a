#include "cradle_poll.h"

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
        const bool opened = session.open(device);
        outcome.opened = session.opened();
        if (!opened) {
            outcome.status = Status::CannotOpen;
            outcome.step = Step::Open;
            outcome.openFailure = session.openFailure();
            return poll;
        }
        outcome.identification = session.readerInCradle();
        if (!outcome.identification->answered) {
            // Bytes without a whole answer are a reader that fails, never
            // an empty cradle.
            outcome.status =
                outcome.identification->heard ? Status::CommError : Status::NotConnected;
            outcome.step = Step::Identify;
        } else if (askRecords && !session.readerProtected()) {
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
