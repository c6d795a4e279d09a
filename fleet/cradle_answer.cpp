#include "cradle_answer.h"

namespace fleet {

PollResult pollResult(const ops::CradlePoll& poll) {
    const ops::Outcome& o = poll.outcome;
    PollResult r;
    r.opened = o.opened;
    r.openFailure = o.openFailure;
    if (o.identification)
        r.identification = o.identification->text;
    r.holdsRecords = poll.holdsRecords;
    switch (o.status) {
    case ops::Status::Done:
        r.kind = PollResult::Kind::Answered;
        break;
    case ops::Status::CannotOpen:
        r.kind = PollResult::Kind::CannotOpen;
        break;
    case ops::Status::Cancelled:
        r.kind = PollResult::Kind::Stopped;
        break;
    default:
        r.kind = o.identification && o.identification->heard ? PollResult::Kind::Partial
                                                             : PollResult::Kind::Absent;
        break;
    }
    return r;
}

bool foundCradleEmpty(const ops::CollectResult& result) {
    return result.absent();
}

} // namespace fleet
