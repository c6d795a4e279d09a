/*
 * Runs the opening in two stages, openPort and then the reader check, each leaving its failure in
 * the caller's facts. found stays empty unless the port opened, so callers can tell from it
 * whether a port is left to close.
 */
#include "opening.h"

namespace ops {

bool openPort(Session& session, ReaderFacts& facts, const QString& device, StepNoted noted) {
    if (noted == StepNoted::AsItBegins)
        facts.step = Step::Open;
    const bool opened = session.open(device);
    facts.opened = session.opened();
    if (opened)
        return true;
    facts.openFailure = session.openFailure();
    facts.status = Status::CannotOpen;
    facts.step = Step::Open;
    return false;
}

Opened openToReader(Session& session, ReaderFacts& facts, const QString& device, Looking looking,
                    StepNoted noted) {
    Opened result;
    if (!openPort(session, facts, device, noted))
        return result;
    if (noted == StepNoted::AsItBegins)
        facts.step = Step::Identify;
    result.found =
        looking == Looking::InCradle ? session.readerInCradle() : session.readerConnected();
    if (!result.found->answered) {
        // heard counts only for a cradle: a reply cut short is CommError there, but NotConnected
        // under Looking::Connected.
        facts.status = looking == Looking::InCradle && result.found->heard ? Status::CommError
                                                                           : Status::NotConnected;
        facts.step = Step::Identify;
        return result;
    }
    result.ready = true;
    return result;
}

} // namespace ops
