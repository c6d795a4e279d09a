#include "operations.h"

#include "password_rule.h"
#include "reader_link.h"

namespace ops {

namespace {
// Only printable ASCII of at most the field's length goes on the line:
// anything else could set a password the operator cannot type again, and a
// CR would end the frame early and send what follows as a command of its own.
Invalid invalidOf(const QString& current, const QString& next) {
    const PasswordProblem a = passwordProblem(current);
    const PasswordProblem b = passwordProblem(next);
    if (a == PasswordProblem::TooLong || b == PasswordProblem::TooLong)
        return Invalid::PasswordTooLong;
    if (a != PasswordProblem::None || b != PasswordProblem::None)
        return Invalid::PasswordNotPlain;
    return Invalid::None;
}
} // namespace

Outcome Operations::changePassword(const PasswordRequest& request) {
    return run(Operation::Password, [&](Outcome& outcome) {
        if (!checkPort(outcome, request.port))
            return;
        if (const Invalid invalid = invalidOf(request.current, request.next);
            invalid != Invalid::None) {
            outcome.invalid = invalid;
            fail(outcome, Status::InvalidInput, Step::Input);
            return;
        }
        if (request.nextAgain && !samePassword(request.next, QString())) {
            const std::optional<QString> again = request.nextAgain();
            if (!again) {
                outcome.status = Status::Declined;
                outcome.step = Step::Confirm;
                return;
            }
            if (!samePassword(*again, request.next)) {
                outcome.invalid = Invalid::PasswordsDiffer;
                fail(outcome, Status::InvalidInput, Step::Input);
                return;
            }
        }
        if (!openReader(outcome, request.port, Refusing::Nothing))
            return;
        if (request.needsFacility && !outcome.identification->passwordFacility) {
            m_session.close();
            outcome.invalid = Invalid::NoPasswordFacility;
            fail(outcome, Status::InvalidInput, Step::Password);
            return;
        }
        const Protection before = m_session.queryProtectionQuiet();
        outcome.password =
            m_session.changePassword(request.current.toLatin1(), request.next.toLatin1(), before);
        const PasswordChange& change = *outcome.password;
        outcome.protection = change.protection;
        // A stop that waited for the proof's lock is still a stop; a reader
        // it could not lock again is said all the same.
        if (m_session.stopRequested() && !change.leftUnlocked)
            throw serial::LinkAborted{};
        const bool lost = m_session.lineLost();
        m_session.close();
        if (change.leftUnlocked)
            return fail(outcome, Status::CommError, Step::Relock);
        if (change.kept)
            return fail(outcome, Status::Protected, Step::Password);
        // No answer at all is shown as NO, as ever; answers that do not
        // agree, or a line gone, are no change known to be made.
        if (change.unknown || (!change.taken && (lost || change.protection)) ||
            (request.unansweredFails && !change.protection))
            fail(outcome, Status::CommError, Step::Password);
    });
}

} // namespace ops
