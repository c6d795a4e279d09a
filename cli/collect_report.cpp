#include "collect_report.h"

#include "exit_codes.h"
#include "pc_clock.h"
#include "printable.h"
#include "replies.h"
#include "report.h"

#include <QDate>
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

QString signedSeconds(qint64 s) {
    return QStringLiteral("%1%2 s").arg(s > 0 ? QStringLiteral("+") : QString()).arg(s);
}

// The reader's clock, as the other commands show it, and in ISO 8601.
QJsonValue clockText(const QByteArray& reply) {
    if (reply.isEmpty())
        return QJsonValue();
    return QString::fromLatin1(protocol::clockDisplayText(reply, QDate::currentDate().year()));
}

QJsonValue clockIso(const QByteArray& reply) {
    if (!protocol::isWholeClock(reply))
        return QJsonValue();
    return files::isoWithOffset(ops::parseClockText(
        QString::fromLatin1(protocol::clockDisplayText(reply, QDate::currentDate().year()))));
}
} // namespace

CollectProgress::CollectProgress(const QList<ReaderTarget>& targets, bool enabled)
    : m_targets(targets), m_enabled(enabled && !targets.isEmpty()) {}

void CollectProgress::draw(const Count& records) {
    if (m_enabled)
        render(records);
}

void CollectProgress::finish(const Count& records) {
    if (m_enabled && m_drawn)
        render(records);
}

void CollectProgress::render(const Count& records) {
    QString text;
    // Back up over the lines drawn last time, and draw them anew.
    if (m_drawn)
        text += QStringLiteral("\x1b[%1A").arg(m_targets.size());
    for (int i = 0; i < m_targets.size(); ++i)
        text += QStringLiteral("\r\x1b[2K%1  %2  Records: %3\n")
                    .arg(printable(m_targets[i].label.toUtf8()), m_targets[i].device)
                    .arg(records(i), 5, 10, QLatin1Char('0'));
    std::fputs(qPrintable(text), stderr);
    std::fflush(stderr);
    m_drawn = true;
}

CollectReport::CollectReport(const QList<ReaderTarget>& targets,
                             const std::vector<ops::CollectResult>& results, int signal)
    : m_targets(targets), m_results(results), m_signal(signal) {}

int CollectReport::exitOf(const ops::CollectResult& result) const {
    return cli::exitCode({result.status, false, m_signal});
}

int CollectReport::exitCode() const {
    int highest = 0;
    for (const ops::CollectResult& r : m_results)
        highest = std::max(highest, exitOf(r));
    return highest;
}

QJsonObject CollectReport::json() const {
    QJsonArray readers;
    int records = 0;
    QString status = QStringLiteral("done");
    int highest = 0;
    for (size_t i = 0; i < m_results.size(); ++i) {
        const ops::CollectResult& r = m_results[i];
        const ReaderTarget& t = m_targets[int(i)];
        const int exit = exitOf(r);
        const QString name = endingName({r.status, false, m_signal});
        if (exit > highest) {
            highest = exit;
            status = name;
        }
        records += r.records;
        readers.append(QJsonObject{
            {QStringLiteral("port"), t.device},
            {QStringLiteral("name"), orNull(t.name)},
            {QStringLiteral("label"), t.label},
            {QStringLiteral("identification"),
             r.identification.isNull() ? QJsonValue()
                                       : QJsonValue(QString::fromLatin1(r.identification))},
            {QStringLiteral("protected"), orNull(r.wasProtected)},
            {QStringLiteral("records"), r.records},
            {QStringLiteral("file"), orNull(r.file)},
            {QStringLiteral("cleared"), r.cleared},
            {QStringLiteral("readerClock"), clockText(r.readerClock)},
            {QStringLiteral("readerClockIso"), clockIso(r.readerClock)},
            {QStringLiteral("driftSeconds"), orNull(r.driftSeconds)},
            {QStringLiteral("clockSet"), r.clockSet},
            {QStringLiteral("driftAfterSetSeconds"), orNull(r.driftAfterSetSeconds)},
            {QStringLiteral("relocked"),
             r.wasProtected.value_or(false) ? QJsonValue(r.relocked) : QJsonValue()},
            {QStringLiteral("status"), name},
            {QStringLiteral("step"), orNull(r.step)},
            {QStringLiteral("exit"), exit},
            {QStringLiteral("message"), messageLines(r.message).join(QLatin1Char('\n'))},
            {QStringLiteral("detail"), r.detail},
        });
    }
    return QJsonObject{
        {QStringLiteral("command"), QStringLiteral("collect")},
        {QStringLiteral("status"), status},
        {QStringLiteral("exit"), highest},
        {QStringLiteral("records"), records},
        {QStringLiteral("readers"), readers},
        {QStringLiteral("message"), QString()},
        {QStringLiteral("detail"), QString()},
    };
}

void CollectReport::print(Output& output) const {
    int done = 0;
    int records = 0;
    for (size_t i = 0; i < m_results.size(); ++i) {
        const ops::CollectResult& r = m_results[i];
        const ReaderTarget& t = m_targets[int(i)];
        records += r.records;
        QStringList parts{printable(t.label.toUtf8()), t.device};
        if (r.ok()) {
            ++done;
            parts << QStringLiteral("done");
        } else {
            parts << (r.step.isEmpty() ? endingName({r.status, false, m_signal})
                                       : QStringLiteral("%1 at %2")
                                             .arg(endingName({r.status, false, m_signal}), r.step));
        }
        parts << QStringLiteral("%1 records").arg(r.records);
        if (!r.file.isEmpty())
            parts << r.file;
        if (r.cleared)
            parts << QStringLiteral("cleared");
        if (r.driftSeconds)
            parts << QStringLiteral("drift %1").arg(signedSeconds(*r.driftSeconds));
        if (r.clockSet && r.driftAfterSetSeconds)
            parts << QStringLiteral("clock set (%1)").arg(signedSeconds(*r.driftAfterSetSeconds));
        output.out(parts.join(QStringLiteral("  ")) + QLatin1Char('\n'));
        if (!r.ok() && (!r.message.isEmpty() || !r.detail.isEmpty())) {
            QStringList lines{QStringLiteral("%1:").arg(t.device)};
            lines << messageLines(r.message);
            if (!r.detail.isEmpty())
                lines << r.detail;
            lines.removeAll(QString());
            output.err(lines.join(QStringLiteral("\n  ")) + QLatin1Char('\n'));
        }
    }
    output.out(QStringLiteral("%1 readers: %2 done, %3 failed; %4 records\n")
                   .arg(m_results.size())
                   .arg(done)
                   .arg(int(m_results.size()) - done)
                   .arg(records));
}

} // namespace cli
