#pragma once

// Whether this account holds the group that serial devices belong to on
// Debian (dialout): a device refused to a session that holds it is no matter
// of the group, and a group given to the account since it logged in is not
// held until the next login.

namespace serial {

enum class SerialGroup {
    Unknown,   // no such group here, or not asked (Windows)
    NotMember, // the account is not in it
    NotActive, // the account is in it, this session not yet
    Active,    // this session holds it
};

SerialGroup serialGroupOfAccount();

} // namespace serial
