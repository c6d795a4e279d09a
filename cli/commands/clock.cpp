// clock: the reader's clock, and its drift from the PC's.

#include "clock_ending.h"

namespace cli {

namespace {
Run parse(const Arguments&) {
    return [](Runtime& r) {
        return runOnReader(r, [](const ReaderContext& c) {
            return clockEnding(c, c.ops.readClock(c.port), QStringLiteral("driftSeconds"));
        });
    };
}
} // namespace

namespace commands {
extern const Command clock{
    .name = "clock",
    .summary = "read the reader's clock",
    .place = 30,
    .options = {"port", "com"},
    .parse = parse,
    .reportKeys = {"readerClock", "readerClockIso", "driftSeconds"},
};
} // namespace commands

} // namespace cli
