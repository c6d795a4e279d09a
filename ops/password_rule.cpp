/*
 * Decides which typed passwords can be sent and when two count as equal.
 */
#include "password_rule.h"

namespace ops {

PasswordProblem passwordProblem(const QString& password) {
    if (password.size() > kPasswordLength)
        return PasswordProblem::TooLong;
    for (const QChar ch : password) {
        if (ch.unicode() < 0x20 || ch.unicode() > 0x7E)
            return PasswordProblem::NotPrintable;
    }
    return PasswordProblem::None;
}

bool samePassword(const QString& one, const QString& other) {
    const auto field = [](const QString& typed) {
        // Trailing spaces don't count: "AB" equals "AB ", and an empty password equals a blank
        // one.
        return typed.leftJustified(kPasswordLength, QLatin1Char(' '));
    };
    return field(one) == field(other);
}

} // namespace ops
