#include "docking.h"

#include "retry_schedule.h"

#include <utility>

namespace fleet {

Docking::Next Docking::roundStarts(bool listed) {
    if (listed) {
        m_missing = 0;
        return Next::Poll;
    }
    // A listing that misses it once (a link made anew, a slow bus) keeps
    // what is known of its reader.
    return ++m_missing >= kMissingListings ? Next::LetGo : Next::Nothing;
}

bool Docking::asksForRecords() const {
    return m_settings.clear && m_docked && m_collected && m_cleared;
}

Docking::Next Docking::polled(const PollResult& poll, Clock::time_point now) {
    using Kind = PollResult::Kind;
    if (poll.kind == Kind::Stopped)
        return Next::Nothing;
    if (poll.kind == Kind::CannotOpen) {
        // Says nothing of the cradle: a reader docked before stays docked.
        const serial::OpenFailure failure = poll.openFailure.value_or(serial::OpenFailure{});
        if (!m_unavailable)
            m_events.unavailable(m_device, failure);
        else
            m_events.stillUnavailable(m_device, failure);
        m_unavailable = true;
        return Next::Nothing;
    }
    if (std::exchange(m_unavailable, false))
        m_events.availableAgain(m_device);
    if (poll.kind == Kind::Absent) {
        m_partialSaid = false;
        unanswered();
        return Next::Nothing;
    }
    m_unanswered = 0;
    if (poll.kind == Kind::Partial) {
        // A reader is there but cannot be told from another: it is neither
        // docked nor taken out, and that is said once while it lasts.
        if (!m_partialSaid) {
            m_partialSaid = true;
            ops::CollectResult failed;
            failed.status = ops::Status::CommError;
            failed.step = ops::Step::Identify;
            failed.device = m_device;
            failed.opened = poll.opened;
            failed.identification = poll.identification;
            m_events.failed(m_device, failed,
                            m_settings.once ? std::nullopt : std::optional(m_settings.interval));
        }
        return Next::Nothing;
    }
    m_partialSaid = false;
    if (m_docked && *m_docked != poll.identification) {
        // Swapped within one round: the reader that was there has gone.
        m_events.takenOut(m_device);
        undock();
    } else if (asksForRecords() && poll.holdsRecords == true) {
        // Cleared here, and holding records again: another reader of the
        // same identification, or one scanned in its cradle.
        undock();
    }
    if (!m_docked) {
        m_docked = poll.identification;
        m_events.docked(m_device, poll.identification);
    }
    return work(now);
}

// What a relock and a collection that did not succeed have in common: a
// stop says nothing of the cradle; no byte to the identify counts as one
// unanswered poll (out between the poll and the work, or an answer lost),
// and the reader is taken up when it answers; else a failure. False when
// the work succeeded.
bool Docking::endedWithout(const ops::CollectResult& result, Clock::time_point now) {
    if (result.status == ops::Status::Cancelled)
        m_events.failed(m_device, result, std::nullopt);
    else if (foundCradleEmpty(result))
        unanswered();
    else if (!result.ok())
        m_events.failed(m_device, result, failure(now));
    else
        return false;
    return true;
}

Docking::Next Docking::relockEnded(const ops::CollectResult& result, Clock::time_point now) {
    if (endedWithout(result, now))
        return Next::Nothing;
    m_owedRelock.reset();
    m_events.relocked(m_device, result);
    return work(now);
}

Docking::Next Docking::collectionEnded(const ops::CollectResult& result, Clock::time_point now) {
    if (result.relockFailed)
        m_owedRelock = result.identification.isEmpty() ? m_docked.value_or(QByteArray())
                                                       : result.identification;
    if (endedWithout(result, now))
        return Next::Nothing;
    m_collected = true;
    m_cleared = result.cleared;
    m_failures = 0;
    m_failingSince.reset();
    m_nextTry.reset();
    m_events.collected(m_device, result);
    return Next::Nothing;
}

Docking::Next Docking::notStarted(Clock::time_point now) {
    failure(now);
    return Next::Nothing;
}

// What the docked reader needs now: its password back before anything else.
Docking::Next Docking::work(Clock::time_point now) const {
    if (!m_docked || m_collected || (m_nextTry && now < *m_nextTry))
        return Next::Nothing;
    return m_owedRelock && *m_owedRelock == *m_docked ? Next::Relock : Next::Collect;
}

void Docking::unanswered() {
    if (++m_unanswered < kUnansweredPolls || !m_docked)
        return;
    m_events.takenOut(m_device);
    undock();
}

void Docking::undock() {
    m_docked.reset();
    m_collected = false;
    m_cleared = false;
    m_failures = 0;
    m_nextTry.reset();
}

std::optional<int> Docking::failure(Clock::time_point now) {
    ++m_failures;
    if (!m_failingSince)
        m_failingSince = now;
    if (m_settings.once)
        return std::nullopt;
    const int seconds = retryDelaySeconds(m_settings.interval, m_failures);
    m_nextTry = now + std::chrono::seconds(seconds);
    return seconds;
}

} // namespace fleet
