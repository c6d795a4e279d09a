#pragma once

// What a clock reply means, decided once for every front end: whether it is
// a whole clock, the local time it names, that time's UTC offset, and how
// far the reader is from the PC.
//
// The reader keeps local time without a zone, so on the two nights a year
// when the PC's clock jumps, its time can name no instant or two:
// - in a gap (02:30 on a spring-forward night) the time is read with each
//   offset in force that day, as a clock not yet moved on, or moved on early;
// - in a fold (01:30 on a fall-back night) it names two instants.
// In both cases the reading that puts the reader nearest the PC is taken: a
// reader is far more likely a few seconds or an hour off than the other way
// round, and the drift it then shows is the one an operator would set right.

#include "status.h"

#include <QByteArray>
#include <QDateTime>
#include <QTimeZone>
#include <optional>

namespace ops {

struct ReaderClock {
    enum class LocalTime {
        Unique, // the time occurs once that day
        Gap,    // the time does not exist that day (the clock jumped over it)
        Fold,   // the time occurs twice that day
    };

    QByteArray reply; // exactly as it came, without its CR
    // "MM/DD/YYYY  hh:mm:ss" from whatever fields came: the window's label.
    QByteArray shown;
    // Twelve digits naming a real date (its year widened next to the PC's)
    // and time of day.
    bool whole = false;
    // Whole clocks only: the instant taken, with the UTC offset it was read
    // with, and how that local time stands on its day.
    QDateTime time;
    LocalTime local = LocalTime::Unique;
    // Reader minus PC in whole seconds, against the PC clock when the reply
    // came; nothing unless whole.
    std::optional<qint64> driftSeconds;
};

// pcNow: the PC clock when the reply came; pcYear widens the reader's
// two-digit year (the PC's year); zone: the PC's time zone.
ReaderClock readerClock(const QByteArray& reply, const QDateTime& pcNow, int pcYear,
                        const QTimeZone& zone = QTimeZone::systemTimeZone());

// A local time of day on a date in zone, as an instant with its offset, by
// the rule above for gaps and folds; near: the instant to be nearest to.
QDateTime zonedTime(const QDate& date, const QTime& time, const QTimeZone& zone,
                    const QDateTime& near, ReaderClock::LocalTime* local = nullptr);

// What a command that reads the clock ends with: a clock that is not whole
// was not read (the reader did not answer, or answered something else), a
// communication error. The window shows whatever came instead.
Status clockStatus(const std::optional<ReaderClock>& clock);

} // namespace ops
