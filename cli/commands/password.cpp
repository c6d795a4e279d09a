// password: the current and a new password, never from the command line
// itself: from the terminal without echo, a file or standard input.

#include "option_rules.h"
#include "passwords.h"
#include "reader_command.h"

namespace cli {

namespace {
Ending changePassword(const ReaderContext& c, const PasswordSource& source) {
    if (!c.ops.portChosen(c.port))
        return {ops::Status::NoPort};
    const PasswordsRead read = readPasswords(source, c.terminal);
    if (!read.passwords) {
        if (read.interrupted || c.events.signalled())
            return {ops::Status::Cancelled};
        return refuse(c, read.error);
    }
    ops::PasswordRequest request{c.port, read.passwords->current, read.passwords->next};
    request.needsFacility = true;
    request.unansweredFails = true;
    // The core proves the change: a reader that kept its password ends as
    // protected (exit 5); one its proof left unlocked, or whose answers do
    // not tell, as a communication error (exit 6).
    return ended(c.ops.changePassword(request));
}

Run parse(const Arguments& arguments) {
    return [source = passwordSource(arguments)](Runtime& r) {
        return runOnReader(r,
                           [&source](const ReaderContext& c) { return changePassword(c, source); });
    };
}
} // namespace

namespace commands {
extern const Command password{
    .name = "password",
    .summary = "send the current and a new password",
    .place = 70,
    .options = {"port", "com", "password-file", "password-stdin"},
    .ownOptions = {{"password-stdin",
                    "password: read them from the first two lines of standard input.", nullptr,
                    90}},
    .parse = parse,
    .reportKeys = {"protected"},
};
} // namespace commands

} // namespace cli
