// clear: every record in the reader erased, once confirmed.

#include "reader_command.h"

namespace cli {

namespace {
Ending clear(const ReaderContext& c) {
    const ops::Outcome result = c.ops.clear(c.port);
    if (result.status == ops::Status::Declined && c.events.confirmationNeedsYes())
        return needsYes(c);
    return ended(result);
}

Run parse(const Arguments&) {
    return [](Runtime& r) { return runOnReader(r, clear); };
}
} // namespace

namespace commands {
extern const Command clear{
    .name = "clear",
    .summary = "erase every record in the reader",
    .place = 60,
    .options = {"port", "com", "yes"},
    .parse = parse,
    .reportKeys = {},
};
} // namespace commands

} // namespace cli
