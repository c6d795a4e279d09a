// Figure 6: how well the link's per-character time-out keeps its time, with
// a reader that sends nothing at all.

#include "figure.h"
#include "host.h"
#include "reader_link.h"
#include "stats.h"

namespace bench {

namespace {
// Applies to the median only; a single wait may be later.
constexpr double kGoalMedianLateMs = 5;

// Lateness of each expired wait in ms; negative is early.
std::vector<double> latenessMs(serial::ReaderLink& link, int timeoutMs, int samples) {
    std::vector<double> out;
    for (int i = 0; i < samples; ++i) {
        QByteArray data;
        // The clock is read right around the call, so the lateness includes the return from
        // getinput but not the checks.
        const auto start = Clock::now();
        const bool got = link.getinput(data, 10, timeoutMs);
        const auto end = Clock::now();
        // Either sign of input spoils the sample, since the wait then did not run its full time in
        // silence.
        if (got || !data.isEmpty())
            throw BenchFailure("time-out: the silent reader sent something");
        // A 100 ms wait that took 100.8 ms gives 0.8; one that took 99.5 gives -0.5.
        out.push_back(toMs(end - start) - timeoutMs);
    }
    return out;
}
} // namespace

FigureResult timeoutPrecision(const Settings& settings) {
    const int samples = settings.smoke ? 3 : 20;
    // Declared before the link, so it is destroyed after it and the line outlives its user.
    sim::SimReader reader;
    serial::ReaderLink link;
    if (!link.open(QString::fromStdString(reader.portName())))
        throw BenchFailure("time-out: cannot open the simulated line: " +
                           link.openFailure().reason.toStdString());

    FigureResult f;
    f.key = QStringLiteral("timeout_precision");
    f.title = QStringLiteral("Time-out precision, getinput 100 / 250 ms");
    f.met = true;
    QStringList medians, earliests;
    // Both time-outs run over the same open link, one after the other.
    for (const int timeout : {100, 250}) {
        const std::vector<double> late = latenessMs(link, timeout, samples);
        const double earliest = minimum(late);
        const double med = median(late);
        // The minimum is tested, so a single early wait fails the figure, and a miss at 100 ms is
        // not undone by a pass at 250.
        f.met = f.met && earliest >= 0 && med <= kGoalMedianLateMs;
        medians << QString::number(med, 'f', 2);
        earliests << QString::number(earliest, 'f', 2);
        // The time-out becomes part of the key, as in t100_median_late_ms.
        f.values.insert(QStringLiteral("t%1_median_late_ms").arg(timeout), rounded(med));
        f.values.insert(QStringLiteral("t%1_min_late_ms").arg(timeout), rounded(earliest));
        f.values.insert(QStringLiteral("t%1_max_late_ms").arg(timeout), rounded(maximum(late)));
        f.values.insert(QStringLiteral("t%1_late_ms").arg(timeout), toJson(late));
    }
    f.values.insert(QStringLiteral("samples_each"), samples);
    // Negative lateness would be an early time-out.
    f.measured =
        QStringLiteral("median %1 ms late, least %2 ms (100 / 250 ms, %3 each)")
            .arg(medians.join(QStringLiteral(" / ")), earliests.join(QStringLiteral(" / ")))
            .arg(samples);
    f.goal = QStringLiteral("never early, median <= %1 ms late").arg(kGoalMedianLateMs);
    return f;
}

} // namespace bench
