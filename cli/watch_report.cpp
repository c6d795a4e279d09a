#include "watch_report.h"

#include "collect_report.h"
#include "exit_codes.h"
#include "failure_notice.h"
#include "outcome_words.h"
#include "platform_words.h"
#include "printable.h"
#include "report.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSysInfo>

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

// The reason's lines on one line: one event, one line.
QString oneLine(const QString& reason) {
    return withoutControls(QString(reason).replace(QLatin1Char('\n'), QStringLiteral("; ")));
}

QString programEndWords(const fleet::ProgramEnd& end) {
    using How = fleet::ProgramEnd::How;
    switch (end.how) {
    case How::Exited:
        return QStringLiteral("exit %1").arg(end.exitCode);
    case How::CouldNotStart:
        return QStringLiteral("could not be started: %1").arg(oneLine(end.reason));
    case How::Crashed:
        return QStringLiteral("crashed: %1").arg(oneLine(end.reason));
    case How::TimedOut:
        return QStringLiteral("killed after %1 s")
            .arg(std::chrono::seconds(fleet::AlertProgram::kTimeLimit).count());
    case How::Stopped:
        return QStringLiteral("killed: the watch stopped");
    }
    return {};
}

QString programEndName(const fleet::ProgramEnd& end) {
    using How = fleet::ProgramEnd::How;
    switch (end.how) {
    case How::Exited:
        return QStringLiteral("exited");
    case How::CouldNotStart:
        return QStringLiteral("not-started");
    case How::Crashed:
        return QStringLiteral("crashed");
    case How::TimedOut:
        return QStringLiteral("timed-out");
    case How::Stopped:
        return QStringLiteral("stopped");
    }
    return {};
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
                           int interval, bool once, const QString& onFailure) {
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
    if (!onFailure.isEmpty())
        words << QStringLiteral("on failure %1").arg(shown(onFailure));
    say(QStringLiteral("watching"),
        {{QStringLiteral("folder"),
          folder && !folder->isEmpty() ? QJsonValue(words::nativePath(*folder)) : QJsonValue()},
         {QStringLiteral("all"), bool(folder)},
         {QStringLiteral("ports"), portList},
         {QStringLiteral("interval"), interval},
         {QStringLiteral("once"), once},
         {QStringLiteral("onFailure"),
          onFailure.isEmpty() ? QJsonValue() : QJsonValue(words::nativePath(onFailure))}},
        words);
}

void WatchReport::adapterAdded(const ReaderTarget& t) {
    say(QStringLiteral("adapter-added"), adapterFields(t), adapterWords(t));
}

void WatchReport::adapterRemoved(const ReaderTarget& t) {
    say(QStringLiteral("adapter-removed"), adapterFields(t), adapterWords(t));
}

QJsonObject WatchReport::unavailableFields(const ReaderTarget& t, const QString& reason) {
    QJsonObject fields = adapterFields(t);
    fields.insert(QStringLiteral("reason"), reason);
    return fields;
}

void WatchReport::unavailable(const ReaderTarget& t, const QString& reason) {
    say(QStringLiteral("unavailable"), unavailableFields(t, reason),
        adapterWords(t) << oneLine(reason));
}

void WatchReport::stillUnavailable(const ReaderTarget& t, const QString& reason,
                                   const std::optional<QDateTime>& since) {
    const QString what = since ? QStringLiteral("unavailable since %1").arg(textTime(*since))
                               : QStringLiteral("unavailable");
    FailureNotice(m_output).say(
        (adapterWords(t) << QStringLiteral("%1: %2").arg(what, oneLine(reason)))
            .join(QStringLiteral("  ")));
}

QJsonObject WatchReport::unavailableAlertFields(const ReaderTarget& t, const QString& reason,
                                                const ops::Outcome& polled,
                                                const QByteArray& identification) {
    QJsonObject fields = unavailableFields(t, reason);
    const Ending ending{polled.status, false, 0};
    const words::Said said = words::said(polled);
    fields.insert(QStringLiteral("identification"),
                  identification.isNull() ? QJsonValue()
                                          : QJsonValue(QString::fromLatin1(identification)));
    fields.insert(QStringLiteral("status"), endingName(ending));
    fields.insert(QStringLiteral("step"), QStringLiteral("open"));
    fields.insert(QStringLiteral("exit"), exitCode(ending));
    fields.insert(QStringLiteral("message"), messageLines(said.text).join(QLatin1Char('\n')));
    fields.insert(QStringLiteral("detail"), reason);
    return fields;
}

QByteArray WatchReport::alertInput(const QString& kind, QJsonObject fields, const QDateTime& since,
                                   const QDateTime& time) {
    fields.insert(QStringLiteral("event"), kind);
    fields.insert(QStringLiteral("time"), jsonTime(time.toLocalTime()));
    fields.insert(QStringLiteral("since"), jsonTime(since.toLocalTime()));
    fields.insert(QStringLiteral("host"), QSysInfo::machineHostName());
    return QJsonDocument(fields).toJson(QJsonDocument::Compact) + '\n';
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

QJsonObject WatchReport::failedFields(const ReaderTarget& t, const ops::CollectResult& r,
                                      int signal, std::optional<int> retryIn) {
    QJsonObject fields = readerJson(t, r, signal);
    fields.insert(QStringLiteral("retryInSeconds"), retryIn ? QJsonValue(*retryIn) : QJsonValue());
    return fields;
}

void WatchReport::failed(const ReaderTarget& t, const ops::CollectResult& r, int signal,
                         std::optional<int> retryIn) {
    const QJsonObject fields = failedFields(t, r, signal, retryIn);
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

void WatchReport::programEnded(const ReaderTarget& t, const QString& kind, const QString& program,
                               const fleet::ProgramEnd& end) {
    QJsonObject fields = adapterFields(t);
    fields.insert(QStringLiteral("kind"), kind);
    fields.insert(QStringLiteral("program"), words::nativePath(program));
    fields.insert(QStringLiteral("ended"), programEndName(end));
    fields.insert(QStringLiteral("exit"), end.how == fleet::ProgramEnd::How::Exited
                                              ? QJsonValue(end.exitCode)
                                              : QJsonValue());
    const QString how = programEndWords(end);
    say(QStringLiteral("on-failure"), fields, adapterWords(t) << kind << how);
    if (!end.ok())
        FailureNotice(m_output).say(
            (adapterWords(t) << QStringLiteral("--on-failure %1 (%2): %3")
                                    .arg(shown(words::nativePath(program)), kind, how))
                .join(QStringLiteral("  ")));
}

void WatchReport::stopped(int signal, int exitCode) {
    say(QStringLiteral("stopped"),
        {{QStringLiteral("signal"), signal != 0 ? QJsonValue(signal) : QJsonValue()},
         {QStringLiteral("exit"), exitCode}},
        {signal != 0 ? words::stopName(signal) : QStringLiteral("round done"),
         QStringLiteral("exit %1").arg(exitCode)});
}

} // namespace cli
