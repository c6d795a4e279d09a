// identify: the reader's identification and protection.

#include "reader_command.h"

namespace cli {

namespace {
// Nothing is read from the command line here; the returned Run asks the reader on the context's
// port to identify itself and turns the outcome into the Ending.
Run parse(const Arguments&) {
    return [](Runtime& r) {
        return runOnReader(r, [](const ReaderContext& c) { return ended(c.ops.identify(c.port)); });
    };
}
} // namespace

namespace commands {
extern const Command identify{
    .name = "identify",
    .summary = "show the reader's identification and protection",
    .place = 20,
    .options = {"port", "com"},
    .parse = parse,
    .reportKeys = {"identification", "protected", "passwordFacility"},
};
} // namespace commands

} // namespace cli
