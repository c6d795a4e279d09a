/*
 * Puts the reader's clock into the command's report, or ends the command as failed.
 */
#include "clock_ending.h"

#include "messages.h"
#include "record_format.h"

namespace cli {

Ending clockEnding(const ReaderContext& c, const ops::Outcome& result, const QString& key) {
    if (!result.ok())
        return ended(result);
    // Both dereferences below rely on Done here: the clock and its drift are then present.
    if (const ops::Status status = ops::clockStatus(result.clock); status != ops::Status::Done)
        return failed(c, result, status, words::messages::commError);
    c.report.set(QStringLiteral("readerClockIso"), files::isoWithOffset(result.clock->time));
    c.report.set(key, *result.clock->driftSeconds);
    return ended(result);
}

} // namespace cli
