#pragma once

// When a failure is worth telling a person again. A reader that keeps
// failing is told of once when its failures start, again when they have
// lasted a while, and once when they are over, never at every retry. The
// time is handed in, so the rule is the same under a test's clock.

#include <QDateTime>
#include <QString>

#include <chrono>
#include <map>
#include <optional>

namespace fleet {

// One thing's failures in a row, from the first until they end.
class FailureStreak {
public:
    enum class Tell {
        Nothing,
        First, // the streak starts, or it fails worse than last told
        Again, // `repeat` has passed since it was last told
    };

    explicit FailureStreak(std::chrono::milliseconds repeat) : m_repeat(repeat) {}

    // A failure at `now`; `weight` ranks its ways (a port that cannot be
    // opened below a collection that fails): one that weighs more than any
    // told in the streak is news, one that weighs less is the same trouble.
    Tell failing(const QDateTime& now, int weight = 0);
    // The failures are over: whether there were any.
    bool end();

    bool failing() const { return m_since.has_value(); }
    // The first failure of the streak.
    std::optional<QDateTime> since() const { return m_since; }

private:
    std::chrono::milliseconds m_repeat;
    std::optional<QDateTime> m_since;
    QDateTime m_told;
    int m_weight = 0; // the most told
};

enum class AlertKind { Failed, Unavailable, StillFailing, Collected };

// "failed", "unavailable", "still-failing", "collected".
QString alertKindName(AlertKind kind);

struct Alert {
    AlertKind kind;
    QDateTime since; // the first failure of the streak
};

// watch --on-failure's rule, reader by reader (a reader: its adapter's
// device). A streak lasts from a failed collection or a port that cannot be
// opened until the reader is next collected, over takings out and dockings.
class FailureAlerts {
public:
    static constexpr std::chrono::hours kRepeat{24};

    explicit FailureAlerts(std::chrono::milliseconds repeat = kRepeat) : m_repeat(repeat) {}

    // What to tell of each event, if anything.
    std::optional<Alert> failed(const QString& reader, const QDateTime& now);
    std::optional<Alert> unavailable(const QString& reader, const QDateTime& now);
    // Told only after failures that were.
    std::optional<Alert> collected(const QString& reader);

private:
    std::optional<Alert> failing(const QString& reader, const QDateTime& now, AlertKind kind);

    std::chrono::milliseconds m_repeat;
    std::map<QString, FailureStreak> m_streaks;
};

} // namespace fleet
