#include "serial_group.h"

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

namespace serial {

SerialGroup serialGroupOfAccount() {
    const group* serial = ::getgrnam("dialout");
    if (!serial)
        return SerialGroup::Unknown;
    const gid_t wanted = serial->gr_gid;
    if (::getegid() == wanted)
        return SerialGroup::Active;
    const int held = ::getgroups(0, nullptr);
    if (held > 0) {
        std::vector<gid_t> groups(static_cast<size_t>(held));
        const int got = ::getgroups(held, groups.data());
        if (got > 0 &&
            std::find(groups.begin(), groups.begin() + got, wanted) != groups.begin() + got)
            return SerialGroup::Active;
    }
    // The group database as a new login would read it.
    const passwd* account = ::getpwuid(::geteuid());
    if (!account)
        return SerialGroup::Unknown;
    int count = 64;
    std::vector<gid_t> listed;
    for (int tries = 0; tries < 4; ++tries) {
        listed.resize(static_cast<size_t>(count));
        if (::getgrouplist(account->pw_name, account->pw_gid, listed.data(), &count) >= 0) {
            listed.resize(static_cast<size_t>(count));
            return std::find(listed.begin(), listed.end(), wanted) != listed.end()
                       ? SerialGroup::NotActive
                       : SerialGroup::NotMember;
        }
    }
    return SerialGroup::Unknown;
}

} // namespace serial
