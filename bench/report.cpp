/*
 * Turns the finished figures into two reports: an aligned text table for people and a JSON
 * document for programs. Both take the same results, settings and load averages, and neither
 * computes or judges anything anew. The table is returned as a string for the caller to print,
 * while the JSON goes straight to a file and throws on failure. The load average is sampled
 * separately, so the caller has to take it before and after the figures run.
 */
#include "report.h"

#include <QDateTime>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSysInfo>
#include <QThread>
#include <algorithm>
#include <array>

namespace bench {

namespace {
QString modeText(const Settings& settings) {
    return QStringLiteral("%1, %2 run(s) of each repeated figure, %3 cores")
        .arg(settings.smoke ? QStringLiteral("smoke") : QStringLiteral("full"))
        .arg(settings.repeat)
        .arg(QThread::idealThreadCount());
}
} // namespace

QString loadAverage() {
    QFile file(QStringLiteral("/proc/loadavg"));
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("unknown");
    // Simplifying drops the trailing newline and leaves single spaces, so "0.52 0.40 0.33 1/345
    // 6789" becomes "0.52 0.40 0.33".
    const QList<QByteArray> fields = file.readAll().simplified().split(' ');
    return QString::fromLatin1(fields.mid(0, 3).join(' '));
}

QString resultTable(const std::vector<FigureResult>& results, const Settings& settings,
                    const MachineLoad& load) {
    using Row = std::array<QString, 5>;
    // The headings are row 0, so they take part in the column widths like any other row.
    std::vector<Row> rows{{QStringLiteral("#"), QStringLiteral("Figure"),
                           QStringLiteral("Measured"), QStringLiteral("Goal"),
                           QStringLiteral("Met")}};
    int number = 0;
    for (const FigureResult& r : results)
        rows.push_back({QString::number(++number), r.title, r.measured, r.goal,
                        r.met ? QStringLiteral("yes") : QStringLiteral("NO")});

    // The braces start every width at 0, which the maximum below relies on.
    std::array<qsizetype, 5> width{};
    for (const Row& row : rows)
        for (std::size_t i = 0; i < row.size(); ++i)
            width[i] = std::max(width[i], row[i].size());

    QString out = QStringLiteral("QUAR ZT benchmark (%1; load average %2 at start, %3 at end)\n\n")
                      .arg(modeText(settings), load.atStart, load.atEnd);
    const auto rule = [&] {
        QString line;
        // The 2 must match the padding of the cells below, or the rule and the columns drift
        // apart.
        for (const qsizetype w : width)
            line += QString(w + 2, QLatin1Char('-'));
        return line + QLatin1Char('\n');
    };
    for (std::size_t r = 0; r < rows.size(); ++r) {
        QString line;
        for (std::size_t i = 0; i < rows[r].size(); ++i)
            line += rows[r][i].leftJustified(width[i] + 2);
        // Trimming removes the last column's padding. The left edge stays aligned because the
        // first cell is never blank.
        out += line.trimmed() + QLatin1Char('\n');
        if (r == 0)
            out += rule();
    }
    // Counted afresh over all figures, including those without a note, so that (3) refers to row
    // 3.
    number = 0;
    QString notes;
    for (const FigureResult& r : results) {
        ++number;
        if (!r.note.isEmpty())
            notes += QStringLiteral("(%1) %2\n").arg(number).arg(r.note);
    }
    if (!notes.isEmpty())
        out += QLatin1Char('\n') + notes;
    return out;
}

void writeJson(const QString& path, const std::vector<FigureResult>& results,
               const Settings& settings, const MachineLoad& load) {
    QJsonArray figures;
    for (const FigureResult& r : results)
        figures.append(QJsonObject{
            {QStringLiteral("key"), r.key},
            {QStringLiteral("title"), r.title},
            {QStringLiteral("measured"), r.measured},
            {QStringLiteral("goal"), r.goal},
            {QStringLiteral("met"), r.met},
            {QStringLiteral("values"), r.values},
            {QStringLiteral("note"), r.note},
        });
    const QJsonObject root{
        {QStringLiteral("mode"), settings.smoke ? QStringLiteral("smoke") : QStringLiteral("full")},
        {QStringLiteral("repeat"), settings.repeat},
        {QStringLiteral("cores"), QThread::idealThreadCount()},
        {QStringLiteral("load_average_start"), load.atStart},
        {QStringLiteral("load_average_end"), load.atEnd},
        {QStringLiteral("host"), QSysInfo::machineHostName()},
        {QStringLiteral("kernel"), QSysInfo::kernelVersion()},
        {QStringLiteral("when"), QDateTime::currentDateTimeUtc().toString(Qt::ISODate)},
        {QStringLiteral("figures"), figures},
    };
    QFile file(path);
    // A write may only fill the buffer; the flush brings out errors such as a full disk while they
    // can still be thrown. Opening truncates, so a failure after that has already cost the old
    // contents.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        file.write(QJsonDocument(root).toJson()) < 0 || !file.flush())
        throw BenchFailure("cannot write " + path.toStdString() + ": " +
                           file.errorString().toStdString());
}

} // namespace bench
