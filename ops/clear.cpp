#include "operations.h"

namespace ops {

Outcome Operations::clear(const Port& port) {
    return run(Operation::Clear, [&](Outcome& outcome) {
        if (!checkPort(outcome, port) || !openReader(outcome, port, Refusing::Protected))
            return;
        m_session.clearRecords();
        m_session.close();
        sentOr(outcome, Step::Clear);
    });
}

} // namespace ops
