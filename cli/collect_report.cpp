#include "collect_report.h"

#include "exit_codes.h"
#include "input_lines.h"
#include "outcome_words.h"
#include "printable.h"
#include "record_format.h"
#include "report.h"

#include <QJsonArray>
#include <cstdio>

namespace cli {

namespace {
QJsonValue orNull(const QString& text) {
    return text.isEmpty() ? QJsonValue() : QJsonValue(text);
}

template <typename T> QJsonValue orNull(const std::optional<T>& value) {
    return value ? QJsonValue(*value) : QJsonValue();
}

// A name from outside (a link's name, a folder's) as the terminal shows it.
QString shown(const QString& name) {
    return shownName(name);
}

// Names of devices: native paths.
QJsonArray jsonList(const QStringList& texts) {
    QJsonArray list;
    for (const QString& t : texts)
        list.append(words::nativePath(t));
    return list;
}

QString signedSeconds(qint64 s) {
    return QStringLiteral("%1%2 s").arg(s > 0 ? QStringLiteral("+") : QString()).arg(s);
}

// The reader's clock reply exactly as it came, and the time it names in
// ISO 8601 with its offset when it is a whole clock.
QJsonValue clockReply(const std::optional<ops::ReaderClock>& clock) {
    if (!clock)
        return QJsonValue();
    return QString::fromLatin1(clock->reply);
}

QJsonValue clockIso(const std::optional<ops::ReaderClock>& clock) {
    if (!clock || !clock->whole)
        return QJsonValue();
    return files::isoWithOffset(clock->time);
}

QJsonValue driftOf(const std::optional<ops::ReaderClock>& clock) {
    return clock ? orNull(clock->driftSeconds) : QJsonValue();
}

QString stepName(ops::Step step) {
    switch (step) {
    case ops::Step::None:
        return {};
    case ops::Step::Open:
        return QStringLiteral("open");
    case ops::Step::Identify:
    case ops::Step::Protection:
        return QStringLiteral("identify");
    case ops::Step::Unlock:
        return QStringLiteral("unlock");
    case ops::Step::Clock:
        return QStringLiteral("clock");
    case ops::Step::Verify:
        return QStringLiteral("verify");
    case ops::Step::Clear:
        return QStringLiteral("clear");
    case ops::Step::CheckEmpty:
        return QStringLiteral("check-empty");
    case ops::Step::SetClock:
        return QStringLiteral("set-clock");
    case ops::Step::Relock:
        return QStringLiteral("relock");
    case ops::Step::Store:
        return QStringLiteral("store");
    default:
        return QStringLiteral("upload");
    }
}

QString storeOutcome(ops::StoreFacts::Outcome outcome) {
    switch (outcome) {
    case ops::StoreFacts::Outcome::Stored:
        return QStringLiteral("stored");
    case ops::StoreFacts::Outcome::Failed:
        return QStringLiteral("failed");
    case ops::StoreFacts::Outcome::Unknown:
        return QStringLiteral("unknown");
    case ops::StoreFacts::Outcome::None:
        break;
    }
    return QStringLiteral("not-reached");
}

// The database's part, null without --into.
QJsonValue storeJson(const ops::CollectResult& r) {
    const ops::StoreFacts& f = r.store;
    if (f.database.isEmpty() && f.outcome == ops::StoreFacts::Outcome::None)
        return QJsonValue();
    return QJsonObject{
        {QStringLiteral("database"), orNull(f.database)},
        {QStringLiteral("outcome"), storeOutcome(f.outcome)},
        {QStringLiteral("newRecords"), f.newRecords},
        {QStringLiteral("reason"), orNull(withoutControls(f.reason))},
        {QStringLiteral("unmarked"), orNull(withoutControls(f.unmarked))},
        {QStringLiteral("rescueRemoved"), r.rescueRemoved},
    };
}

QString storeLine(const ops::StoreFacts& f) {
    switch (f.outcome) {
    case ops::StoreFacts::Outcome::Stored:
        return QStringLiteral("stored %1 new in %2").arg(f.newRecords).arg(shown(f.database));
    case ops::StoreFacts::Outcome::Failed:
        return f.database.isEmpty() ? QStringLiteral("not stored")
                                    : QStringLiteral("not stored in %1").arg(shown(f.database));
    case ops::StoreFacts::Outcome::Unknown:
        return QStringLiteral("stored in %1 or not (its answer was lost)").arg(shown(f.database));
    case ops::StoreFacts::Outcome::None:
        break;
    }
    return {};
}
} // namespace

CollectProgress::CollectProgress(const QList<ReaderTarget>& targets, bool enabled)
    : m_targets(targets), m_enabled(enabled && !targets.isEmpty()) {}

void CollectProgress::draw(const Count& records) {
    if (m_enabled)
        render(records);
}

void CollectProgress::finish(const Count& records) {
    if (m_enabled && m_rows > 0)
        render(records);
}

void CollectProgress::render(const Count& records) {
    // One row per reader, whatever the width: a line that wrapped would take
    // two rows, and the next draw would back up over too few.
    const int columns = terminalColumns(kStandardError);
    const int room = (columns > 0 ? columns : 80) - 1;
    QString text;
    // Back up over the rows drawn last time, and draw them anew.
    if (m_rows > 0)
        text += QStringLiteral("\x1b[%1A").arg(m_rows);
    for (int i = 0; i < m_targets.size(); ++i) {
        const QString count =
            QStringLiteral("  Records: %1").arg(records(i), 5, 10, QLatin1Char('0'));
        QString head =
            shown(m_targets[i].label) + QStringLiteral("  ") + shown(m_targets[i].device);
        const int left = room - int(count.size());
        if (head.size() > left)
            head = left > 3 ? head.left(left - 3) + QStringLiteral("...") : QString();
        text += QStringLiteral("\r\x1b[2K") + (head + count).left(room) + QLatin1Char('\n');
    }
    std::fputs(qPrintable(text), stderr);
    std::fflush(stderr);
    m_rows = int(m_targets.size());
}

QString readerStatus(const ops::CollectResult& r, int signal, bool absentOk) {
    return absentOk && r.absent() ? QStringLiteral("absent")
                                  : endingName({r.status, false, signal});
}

int readerExitCode(const ops::CollectResult& r, int signal, bool absentOk) {
    return absentOk && r.absent() ? int(Done) : cli::exitCode({r.status, false, signal});
}

namespace {
// "communication-error at upload"
QString failedAt(const ops::CollectResult& r, int signal, bool absentOk) {
    const QString step = stepName(r.step);
    const QString status = readerStatus(r, signal, absentOk);
    return step.isEmpty() ? status : QStringLiteral("%1 at %2").arg(status, step);
}
} // namespace

QJsonObject readerJson(const ReaderTarget& t, const ops::CollectResult& r, int signal,
                       bool absentOk) {
    const words::Said said = words::said(r);
    return QJsonObject{
        {QStringLiteral("port"), words::nativePath(t.device)},
        {QStringLiteral("name"), orNull(t.name)},
        {QStringLiteral("label"), t.label},
        {QStringLiteral("aliases"), jsonList(t.aliases)},
        {QStringLiteral("identification"), r.identification.isNull()
                                               ? QJsonValue()
                                               : QJsonValue(QString::fromLatin1(r.identification))},
        {QStringLiteral("protected"), orNull(r.wasProtected)},
        {QStringLiteral("records"), r.records},
        {QStringLiteral("file"), orNull(words::nativePath(r.file))},
        {QStringLiteral("verified"), r.verified},
        {QStringLiteral("passes"), r.passes},
        {QStringLiteral("cleared"), r.cleared},
        {QStringLiteral("readerClock"), clockReply(r.clock)},
        {QStringLiteral("readerClockIso"), clockIso(r.clock)},
        {QStringLiteral("driftSeconds"), driftOf(r.clock)},
        {QStringLiteral("clockSet"), r.clockSet},
        {QStringLiteral("driftAfterSetSeconds"),
         r.clockSet ? driftOf(r.clockAfterSet) : QJsonValue()},
        {QStringLiteral("relocked"),
         r.wasProtected.value_or(false) ? QJsonValue(r.relocked) : QJsonValue()},
        {QStringLiteral("status"), readerStatus(r, signal, absentOk)},
        {QStringLiteral("step"), orNull(stepName(r.step))},
        {QStringLiteral("exit"), readerExitCode(r, signal, absentOk)},
        {QStringLiteral("message"), messageLines(said.text).join(QLatin1Char('\n'))},
        {QStringLiteral("detail"), said.detail},
        {QStringLiteral("store"), storeJson(r)},
    };
}

QString readerLine(const ReaderTarget& t, const ops::CollectResult& r, int signal, bool absentOk) {
    QStringList parts{shown(t.label), shown(t.device)};
    for (const QString& alias : t.aliases)
        parts << QStringLiteral("also %1").arg(shown(alias));
    if (absentOk && r.absent())
        return (parts << QStringLiteral("no reader in the cradle")).join(QStringLiteral("  "));
    parts << (r.ok() ? QStringLiteral("done") : failedAt(r, signal, absentOk));
    parts << QStringLiteral("%1 records").arg(r.records);
    if (!r.file.isEmpty())
        parts << shown(r.file);
    else if (r.skippedEmpty)
        parts << QStringLiteral("no file");
    if (const QString stored = storeLine(r.store); !stored.isEmpty())
        parts << stored;
    if (r.verified)
        parts << QStringLiteral("verified in %1 passes").arg(r.passes);
    if (r.cleared)
        parts << QStringLiteral("cleared");
    if (r.clock && r.clock->driftSeconds)
        parts << QStringLiteral("drift %1").arg(signedSeconds(*r.clock->driftSeconds));
    else if (r.clock)
        parts << QStringLiteral("clock unreadable");
    if (r.clockSet && r.clockAfterSet && r.clockAfterSet->driftSeconds)
        parts
            << QStringLiteral("clock set (%1)").arg(signedSeconds(*r.clockAfterSet->driftSeconds));
    return parts.join(QStringLiteral("  "));
}

QString readerFailure(const ReaderTarget& t, const ops::CollectResult& r, int signal,
                      bool absentOk) {
    if (r.ok() || (absentOk && r.absent()))
        return {};
    QString line = QStringLiteral("%1  %2  %3")
                       .arg(shown(t.label), shown(t.device), failedAt(r, signal, absentOk));
    // The message's lines and the detail's, on the one line that a log
    // keeps as one entry.
    const words::Said said = words::said(r);
    QStringList texts = messageLines(said.text);
    texts << said.detail.split(QLatin1Char('\n'));
    texts.removeAll(QString());
    if (!texts.isEmpty())
        line += QStringLiteral(": ") + withoutControls(texts.join(QStringLiteral("; ")));
    return line;
}

CollectReport::CollectReport(const QList<ReaderTarget>& targets,
                             const std::vector<ops::CollectResult>& results, int signal,
                             bool absentOk)
    : m_targets(targets), m_results(results), m_signal(signal), m_absentOk(absentOk) {}

int CollectReport::exitCode() const {
    HighestExit highest;
    for (const ops::CollectResult& r : m_results)
        highest.add(readerExitCode(r, m_signal, m_absentOk));
    return highest.code();
}

QJsonObject CollectReport::json() const {
    QJsonArray readers;
    int records = 0;
    HighestExit highest;
    for (size_t i = 0; i < m_results.size(); ++i) {
        const ops::CollectResult& r = m_results[i];
        highest.add(readerExitCode(r, m_signal, m_absentOk), readerStatus(r, m_signal, m_absentOk));
        records += r.records;
        readers.append(readerJson(m_targets[int(i)], r, m_signal, m_absentOk));
    }
    return QJsonObject{
        {QStringLiteral("command"), QStringLiteral("collect")},
        {QStringLiteral("status"), highest.status()},
        {QStringLiteral("exit"), highest.code()},
        {QStringLiteral("records"), records},
        {QStringLiteral("readers"), readers},
        {QStringLiteral("message"), QString()},
        {QStringLiteral("detail"), QString()},
    };
}

void CollectReport::print(Output& output) const {
    int done = 0;
    int absent = 0;
    int records = 0;
    for (size_t i = 0; i < m_results.size(); ++i) {
        const ops::CollectResult& r = m_results[i];
        records += r.records;
        if (m_absentOk && r.absent())
            ++absent;
        else if (r.ok())
            ++done;
        output.out(readerLine(m_targets[int(i)], r, m_signal, m_absentOk) + QLatin1Char('\n'));
    }
    const int failed = int(m_results.size()) - done - absent;
    output.out(m_absentOk
                   ? QStringLiteral("%1 readers: %2 done, %3 absent, %4 failed; %5 records\n")
                         .arg(m_results.size())
                         .arg(done)
                         .arg(absent)
                         .arg(failed)
                         .arg(records)
                   : QStringLiteral("%1 readers: %2 done, %3 failed; %4 records\n")
                         .arg(m_results.size())
                         .arg(done)
                         .arg(failed)
                         .arg(records));
}

QStringList CollectReport::failures() const {
    QStringList failures;
    for (size_t i = 0; i < m_results.size(); ++i)
        if (const QString line =
                readerFailure(m_targets[int(i)], m_results[i], m_signal, m_absentOk);
            !line.isEmpty())
            failures << line;
    return failures;
}

} // namespace cli
