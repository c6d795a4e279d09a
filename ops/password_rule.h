#pragma once

// What a password must be to go on the line, decided here for every use
// (a change, a collection's unlock) and asked by the front ends before
// they take one.

#include <QString>

namespace ops {

// The reader's password field.
inline constexpr int kPasswordLength = 5;

enum class PasswordProblem {
    None,
    TooLong,      // more than the field: it would be cut and could not be typed again
    NotPrintable, // outside printable ASCII: a CR would end the frame early
};

// A length problem first: it is the one a person sees.
PasswordProblem passwordProblem(const QString& password);

// Two entries set the same password when they make the same field (padded
// with spaces): the one comparison of a password typed twice.
bool samePassword(const QString& one, const QString& other);

} // namespace ops
