#include "reader_clock.h"

#include "replies.h"

#include <QList>
#include <algorithm>
#include <cstdlib>

namespace ops {

namespace {
// The digits of field i (0: year ... 5: second), or -1.
int field(const QByteArray& reply, int i) {
    const char hi = reply[2 * i];
    const char lo = reply[2 * i + 1];
    if (hi < '0' || hi > '9' || lo < '0' || lo > '9')
        return -1;
    return (hi - '0') * 10 + (lo - '0');
}

// Whole seconds: the reader's clock has no finer ones.
QDateTime toSecond(const QDateTime& t) {
    return QDateTime::fromSecsSinceEpoch(t.toSecsSinceEpoch(), Qt::UTC);
}
} // namespace

QDateTime zonedTime(const QDate& date, const QTime& time, const QTimeZone& zone,
                    const QDateTime& near, ReaderClock::LocalTime* local) {
    // The local time's digits taken as UTC, then each offset the zone has
    // around that day tried: an offset fits when the zone really has it at
    // the instant it gives.
    const QDateTime asUtc(date, time, Qt::UTC);
    QList<int> offsets;
    for (const qint64 hours : {-36, -12, 0, 12, 36}) {
        const int o = zone.offsetFromUtc(asUtc.addSecs(hours * 3600));
        if (!offsets.contains(o))
            offsets << o;
    }
    QList<QDateTime> fitting;
    QList<QDateTime> all;
    for (const int o : offsets) {
        const QDateTime instant = asUtc.addSecs(-o);
        all << instant.toOffsetFromUtc(o);
        if (zone.offsetFromUtc(instant) == o)
            fitting << instant.toOffsetFromUtc(o);
    }
    const QList<QDateTime>& choices = fitting.isEmpty() ? all : fitting;
    if (local) {
        *local = fitting.isEmpty()    ? ReaderClock::LocalTime::Gap
                 : fitting.size() > 1 ? ReaderClock::LocalTime::Fold
                                      : ReaderClock::LocalTime::Unique;
    }
    return *std::min_element(choices.begin(), choices.end(),
                             [&near](const QDateTime& a, const QDateTime& b) {
                                 return std::llabs(near.secsTo(a)) < std::llabs(near.secsTo(b));
                             });
}

ReaderClock readerClock(const QByteArray& reply, const QDateTime& pcNow, int pcYear,
                        const QTimeZone& zone) {
    ReaderClock clock;
    clock.reply = reply;
    clock.shown = protocol::clockDisplayText(reply, pcYear);
    if (reply.size() < 12)
        return clock;
    int f[6];
    for (int i = 0; i < 6; ++i) {
        f[i] = field(reply, i);
        if (f[i] < 0)
            return clock;
    }
    const int year = protocol::widenYear(reply.left(2), pcYear).toInt();
    const QDate date(year, f[1], f[2]);
    const QTime time(f[3], f[4], f[5]);
    if (!date.isValid() || !time.isValid())
        return clock;
    clock.whole = true;
    const QDateTime pc = toSecond(pcNow);
    clock.time = zonedTime(date, time, zone, pc, &clock.local);
    clock.driftSeconds = pc.secsTo(clock.time);
    return clock;
}

Status clockStatus(const std::optional<ReaderClock>& clock) {
    return clock && clock->whole ? Status::Done : Status::CommError;
}

} // namespace ops
