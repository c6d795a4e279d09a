/*
 * Keeps the tally of failed attempts that a figure ran again. retryFailedUploads hands each
 * UploadFailed to record, whose answer decides between another attempt and a rethrow; afterwards
 * the figure copies the totals into its values and its note. The damaged count is added by the
 * figure itself and has no part in the limit.
 */
#include "retries.h"

#include <QJsonArray>

namespace bench {

bool Retries::record(const UploadFailed& failure) {
    if (failure.replyLost)
        ++m_lostReplies;
    else
        m_others << failure.message;
    // With a limit of 5, four failures allow another attempt and the fifth gives false.
    return m_lostReplies + m_others.size() < m_limit;
}

void Retries::addTo(QJsonObject& values) const {
    values.insert(QStringLiteral("uploads_lost_reply"), m_lostReplies);
    values.insert(QStringLiteral("uploads_failed_otherwise"), QJsonArray::fromStringList(m_others));
    values.insert(QStringLiteral("records_damaged"), damaged);
}

QString Retries::note() const {
    QStringList parts;
    if (m_lostReplies > 0)
        parts << QStringLiteral("%1 upload(s) lost a reply and were run again: the reader's "
                                "answer began before the drain and flush that follow each record "
                                "request, which threw it away")
                     .arg(m_lostReplies);
    if (damaged > 0)
        parts << QStringLiteral("%1 record(s) were stored cut short by the same race in uploads "
                                "that completed")
                     .arg(damaged);
    for (const QString& said : m_others)
        parts << QStringLiteral("an upload ended with \"%1\" and was run again")
                     .arg(QString(said).replace(QLatin1Char('\r'), QLatin1Char(' ')));
    return parts.isEmpty() ? QString() : parts.join(QStringLiteral("; ")) + QLatin1Char('.');
}

} // namespace bench
