#pragma once

// The docking policy for one adapter, as a state machine: no thread, no
// port, no clock of its own. The watch feeds it what each poll, collection
// and relock found and the time; it says what to run next and tells the
// events. It holds whether the adapter is listed, the reader docked with its
// identification, whether it owes that reader its password, since when it
// has been failing, and when it is tried next.

#include "cradle_answer.h"
#include "fleet_events.h"

#include <QByteArray>
#include <QString>
#include <chrono>
#include <optional>

namespace fleet {

using Clock = std::chrono::steady_clock;

// A reader counts as taken out after this many polls in a row that not
// one byte answered: one lost answer is no undocking.
inline constexpr int kUnansweredPolls = 2;
// An adapter missing from this many listings in a row is let go.
inline constexpr int kMissingListings = 3;

struct DockingSettings {
    int interval = 5; // seconds between rounds
    bool once = false;
    // Collections clear the reader: a cleared reader that holds records
    // again while it stays docked is a new docking.
    bool clear = false;
};

class Docking {
public:
    enum class Next { Nothing, Poll, Relock, Collect, LetGo };

    Docking(QString device, DockingSettings settings, FleetEvents& events)
        : m_device(std::move(device)), m_settings(settings), m_events(events) {}

    const QString& device() const { return m_device; }

    // A round begins; listed: the adapter is among those found now.
    Next roundStarts(bool listed);
    // Whether the poll asks the reader if it holds records.
    bool asksForRecords() const;

    Next polled(const PollResult& poll, Clock::time_point now);
    Next relockEnded(const ops::CollectResult& result, Clock::time_point now);
    Next collectionEnded(const ops::CollectResult& result, Clock::time_point now);
    // The plan could not make the request (and said why): a failure as far
    // as the next try goes.
    Next notStarted(Clock::time_point now);

    bool docked() const { return m_docked.has_value(); }
    const std::optional<QByteArray>& owedRelock() const { return m_owedRelock; }
    // The reader of that identification was left unlocked on this adapter
    // before it was let go: it is locked again at its next docking.
    void oweRelock(const QByteArray& identification) { m_owedRelock = identification; }
    std::optional<Clock::time_point> failingSince() const { return m_failingSince; }
    std::optional<Clock::time_point> nextTry() const { return m_nextTry; }

private:
    Next work(Clock::time_point now) const;
    bool endedWithout(const ops::CollectResult& result, Clock::time_point now);
    void unanswered();
    void undock();
    std::optional<int> failure(Clock::time_point now);

    QString m_device;
    DockingSettings m_settings;
    FleetEvents& m_events;

    int m_missing = 0; // listings in a row without it
    bool m_unavailable = false;
    std::optional<QByteArray> m_docked; // the identification of the reader in the cradle
    bool m_collected = false;           // that reader was collected since its docking
    bool m_cleared = false;             // ... and cleared
    int m_unanswered = 0;               // polls in a row that not one byte answered
    bool m_partialSaid = false;
    // The reader (by its identification) left unlocked here.
    std::optional<QByteArray> m_owedRelock;
    int m_failures = 0;
    std::optional<Clock::time_point> m_failingSince;
    std::optional<Clock::time_point> m_nextTry; // while docked and not collected
};

} // namespace fleet
