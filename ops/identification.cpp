#include "operations.h"

namespace ops {

Outcome Operations::identify(const Port& port) {
    return run(Operation::Identify, [&](Outcome& outcome) {
        m_events.identificationStarted();
        if (!checkPort(outcome, port) || !openReader(outcome, port, Refusing::Nothing))
            return;
        outcome.identification = m_session.identify();
        if (!outcome.identification->answered) {
            fail(outcome, Status::CommError, Step::Identify);
            m_session.close();
            return;
        }
        outcome.protection = m_session.queryProtectionShown();
        m_session.close();
    });
}

} // namespace ops
