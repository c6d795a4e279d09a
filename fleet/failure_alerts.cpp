#include "failure_alerts.h"

#include <utility>

namespace fleet {

FailureStreak::Tell FailureStreak::failing(const QDateTime& now, int weight) {
    if (!m_since || weight > m_weight) {
        if (!m_since)
            m_since = now;
        m_told = now;
        m_weight = weight;
        return Tell::First;
    }
    // A clock set back: counted again from there rather than held off.
    if (now < m_told) {
        m_told = now;
        return Tell::Nothing;
    }
    if (m_told.msecsTo(now) < m_repeat.count())
        return Tell::Nothing;
    m_told = now;
    return Tell::Again;
}

bool FailureStreak::end() {
    return std::exchange(m_since, std::nullopt).has_value();
}

QString alertKindName(AlertKind kind) {
    switch (kind) {
    case AlertKind::Failed:
        return QStringLiteral("failed");
    case AlertKind::Unavailable:
        return QStringLiteral("unavailable");
    case AlertKind::StillFailing:
        return QStringLiteral("still-failing");
    case AlertKind::Collected:
        return QStringLiteral("collected");
    }
    return {};
}

std::optional<Alert> FailureAlerts::failed(const QString& reader, const QDateTime& now) {
    return failing(reader, now, AlertKind::Failed);
}

std::optional<Alert> FailureAlerts::unavailable(const QString& reader, const QDateTime& now) {
    return failing(reader, now, AlertKind::Unavailable);
}

std::optional<Alert> FailureAlerts::failing(const QString& reader, const QDateTime& now,
                                            AlertKind kind) {
    FailureStreak& streak = m_streaks.try_emplace(reader, m_repeat).first->second;
    // A port that cannot be opened while its reader fails (a reader that
    // hung up, lifted out) is the same trouble; a collection that fails
    // where only the port was told of is news.
    switch (streak.failing(now, kind == AlertKind::Failed ? 1 : 0)) {
    case FailureStreak::Tell::First:
        return Alert{kind, *streak.since()};
    case FailureStreak::Tell::Again:
        return Alert{AlertKind::StillFailing, *streak.since()};
    case FailureStreak::Tell::Nothing:
        break;
    }
    return std::nullopt;
}

std::optional<Alert> FailureAlerts::collected(const QString& reader) {
    const auto it = m_streaks.find(reader);
    if (it == m_streaks.end())
        return std::nullopt;
    const QDateTime since = *it->second.since();
    m_streaks.erase(it);
    return Alert{AlertKind::Collected, since};
}

} // namespace fleet
