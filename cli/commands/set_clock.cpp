// set-clock: the reader's clock set from the PC's, and read back.

#include "clock_ending.h"
#include "pc_clock.h"
#include "record_format.h"

#include <QDateTime>

namespace cli {

namespace {
Ending setClock(const ReaderContext& c) {
    // Read once, at the moment the set command goes out.
    const auto pcClock = [&c] {
        const QDateTime now = QDateTime::currentDateTime();
        const QString text = ops::pcClockText(now);
        c.report.set(QStringLiteral("sent"), text);
        c.report.set(QStringLiteral("sentIso"), files::isoWithOffset(ops::parseClockText(text)));
        return text.toLatin1();
    };
    return clockEnding(c, c.ops.setClock({c.port, pcClock}), QStringLiteral("differenceSeconds"));
}

Run parse(const Arguments&) {
    return [](Runtime& r) { return runOnReader(r, setClock); };
}
} // namespace

namespace commands {
extern const Command setClock{
    .name = "set-clock",
    .summary = "set the reader's clock from the PC clock, read it back",
    .place = 40,
    .options = {"port", "com"},
    .parse = parse,
    .reportKeys = {"sent", "sentIso", "readerClock", "readerClockIso", "differenceSeconds"},
};
} // namespace commands

} // namespace cli
