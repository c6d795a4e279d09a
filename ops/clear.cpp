#include "operations.h"

namespace ops {

Outcome Operations::clear(const Port& port) {
    return run(Operation::Clear, [&](Outcome& outcome) {
        if (!checkPort(outcome, port))
            return;
        // Asked before the port is touched, as for the parameters: one click
        // must not erase a reader.
        if (!m_events.confirm(Events::Question::EraseAll)) {
            outcome.status = Status::Declined;
            outcome.step = Step::Confirm;
            return;
        }
        if (!openReader(outcome, port, Refusing::Protected))
            return;
        m_session.clearRecords();
        m_session.close();
        sentOr(outcome, Step::Clear);
    });
}

} // namespace ops
