#include "probe.h"

#include "reader_link.h"
#include "session.h"

namespace ops {

Outcome probe(serial::ReaderLink& link, Events& events, const QString& device) {
    Session session(link, events, [] { return QDateTime::currentDateTime(); });
    Outcome outcome;
    outcome.operation = Operation::Probe;
    outcome.device = device;
    try {
        const bool opened = session.open(device);
        outcome.opened = session.opened();
        if (!opened) {
            outcome.status = Status::CannotOpen;
            outcome.step = Step::Open;
            outcome.openFailure = session.openFailure();
            return outcome;
        }
        outcome.identification = session.readerInCradle();
        if (!outcome.identification->answered) {
            // Bytes without a whole answer are a reader that fails, never
            // an empty cradle.
            outcome.status =
                outcome.identification->heard ? Status::CommError : Status::NotConnected;
            outcome.step = Step::Identify;
        }
    } catch (const serial::LinkAborted&) {
        outcome.status = Status::Cancelled;
    }
    session.close();
    return outcome;
}

} // namespace ops
