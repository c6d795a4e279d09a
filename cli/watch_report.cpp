#include "watch_report.h"

#include "collect_report.h"
#include "failure_notice.h"
#include "platform_words.h"
#include "printable.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace cli {

namespace {
QString shown(const QString& name) {
    return shownName(name);
}

QString offset(const QDateTime& time, const QString& separator) {
    const int seconds = time.offsetFromUtc();
    const int minutes = qAbs(seconds) / 60;
    return QStringLiteral("%1%2%3%4")
        .arg(seconds < 0 ? QLatin1Char('-') : QLatin1Char('+'))
        .arg(minutes / 60, 2, 10, QLatin1Char('0'))
        .arg(separator)
        .arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

QJsonObject adapterFields(const ReaderTarget& t) {
    return {{QStringLiteral("port"), words::nativePath(t.device)},
            {QStringLiteral("label"), t.label}};
}

QStringList adapterWords(const ReaderTarget& t) {
    return {shown(t.label), shown(t.device)};
}
} // namespace

QString WatchReport::textTime(const QDateTime& time) {
    return time.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss ")) + offset(time, QString());
}

QString WatchReport::jsonTime(const QDateTime& time) {
    return time.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")) +
           offset(time, QStringLiteral(":"));
}

void WatchReport::say(const QString& event, QJsonObject fields, const QStringList& words) {
    const QDateTime now = QDateTime::currentDateTime();
    if (m_json) {
        fields.insert(QStringLiteral("time"), jsonTime(now));
        fields.insert(QStringLiteral("event"), event);
        m_output.out(QString::fromUtf8(QJsonDocument(fields).toJson(QJsonDocument::Compact)) +
                     QLatin1Char('\n'));
        return;
    }
    m_output.out((QStringList{textTime(now), event} + words).join(QStringLiteral("  ")) +
                 QLatin1Char('\n'));
}

void WatchReport::watching(const std::optional<QString>& folder, const QStringList& ports,
                           int interval, bool once) {
    m_once = once;
    QJsonArray portList;
    QStringList words;
    if (folder)
        words << (folder->isEmpty() ? QStringLiteral("every USB adapter")
                                    : QStringLiteral("adapters in %1").arg(shown(*folder)));
    for (const QString& p : ports) {
        portList.append(words::nativePath(p));
        words << shown(p);
    }
    words << (once ? QStringLiteral("one round") : QStringLiteral("every %1 s").arg(interval));
    say(QStringLiteral("watching"),
        {{QStringLiteral("folder"),
          folder && !folder->isEmpty() ? QJsonValue(words::nativePath(*folder)) : QJsonValue()},
         {QStringLiteral("all"), bool(folder)},
         {QStringLiteral("ports"), portList},
         {QStringLiteral("interval"), interval},
         {QStringLiteral("once"), once}},
        words);
}

void WatchReport::adapterAdded(const ReaderTarget& t) {
    say(QStringLiteral("adapter-added"), adapterFields(t), adapterWords(t));
}

void WatchReport::adapterRemoved(const ReaderTarget& t) {
    say(QStringLiteral("adapter-removed"), adapterFields(t), adapterWords(t));
}

void WatchReport::unavailable(const ReaderTarget& t, const QString& reason) {
    QJsonObject fields = adapterFields(t);
    fields.insert(QStringLiteral("reason"), reason);
    // The reason's lines on one line: one event, one line.
    say(QStringLiteral("unavailable"), fields,
        adapterWords(t) << withoutControls(
            QString(reason).replace(QLatin1Char('\n'), QStringLiteral("; "))));
}

void WatchReport::docked(const ReaderTarget& t, const QByteArray& identification) {
    QJsonObject fields = adapterFields(t);
    fields.insert(QStringLiteral("identification"), QString::fromLatin1(identification));
    say(QStringLiteral("docked"), fields, adapterWords(t) << printable(identification));
}

void WatchReport::relocked(const ReaderTarget& t) {
    say(QStringLiteral("relocked"), adapterFields(t),
        adapterWords(t) << QStringLiteral("locked again with its password"));
}

void WatchReport::collected(const ReaderTarget& t, const ops::CollectResult& r) {
    say(QStringLiteral("collected"), readerJson(t, r, 0), {readerLine(t, r, 0)});
}

void WatchReport::failed(const ReaderTarget& t, const ops::CollectResult& r, int signal,
                         std::optional<int> retryIn) {
    QJsonObject fields = readerJson(t, r, signal);
    fields.insert(QStringLiteral("retryInSeconds"), retryIn ? QJsonValue(*retryIn) : QJsonValue());
    const QString next = retryIn       ? QStringLiteral("next try in %1 s").arg(*retryIn)
                         : signal != 0 ? QStringLiteral("stopped")
                         : m_once      ? QStringLiteral("no next try (--once)")
                                       : QStringLiteral("next try when docked again");
    say(QStringLiteral("failed"), fields, {readerLine(t, r, signal), next});
    // For a person, whatever the standard output is read by.
    if (const QString line = readerFailure(t, r, signal); !line.isEmpty())
        FailureNotice(m_output).say(line);
}

void WatchReport::takenOut(const ReaderTarget& t) {
    say(QStringLiteral("taken-out"), adapterFields(t), adapterWords(t));
}

void WatchReport::stopped(int signal, int exitCode) {
    say(QStringLiteral("stopped"),
        {{QStringLiteral("signal"), signal != 0 ? QJsonValue(signal) : QJsonValue()},
         {QStringLiteral("exit"), exitCode}},
        {signal != 0 ? words::stopName(signal) : QStringLiteral("round done"),
         QStringLiteral("exit %1").arg(exitCode)});
}

} // namespace cli
