#include "operations.h"

namespace ops {

namespace {
// Only printable ASCII goes on the line: anything else could set a password
// the operator cannot type again, and a CR would end the frame early and send
// what follows as a command of its own.
bool isPlainAscii(const QString& text) {
    for (const QChar ch : text) {
        if (ch.unicode() < 0x20 || ch.unicode() > 0x7E)
            return false;
    }
    return true;
}
} // namespace

Outcome Operations::changePassword(const PasswordRequest& request) {
    return run(Operation::Password, [&](Outcome& outcome) {
        if (!checkPort(outcome, request.port))
            return;
        if (!isPlainAscii(request.current) || !isPlainAscii(request.next)) {
            outcome.invalid = Invalid::PasswordNotPlain;
            fail(outcome, Status::InvalidInput, Step::Input);
            return;
        }
        if (!openReader(outcome, request.port, Refusing::Nothing))
            return;
        if (request.needsFacility && !outcome.identification->passwordFacility) {
            m_session.close();
            outcome.invalid = Invalid::NoPasswordFacility;
            fail(outcome, Status::InvalidInput, Step::Password);
            return;
        }
        outcome.password =
            m_session.changePassword(request.current.toLatin1(), request.next.toLatin1());
        outcome.protection = outcome.password->protection;
        m_session.close();
    });
}

} // namespace ops
