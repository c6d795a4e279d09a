/*
 * Turns exported records and collection rows into bytes in one of three formats: plain lines, CSV,
 * or one JSON object per line. Both entry points switch on the format and append row by row to a
 * buffer in memory, so the caller gets the whole result at once. They share the helpers for
 * quoting, times and drifts, which keeps a missing value looking the same in both. Plain lines of
 * records are the one case that can end in a refusal.
 */
#include "records_output.h"

#include "printable.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QStringDecoder>

namespace cli {

namespace {

// Each quote inside is doubled before the outer pair goes on: a"b becomes "a""b". Commas, line
// breaks and NULs can then stay as they are.
QByteArray quoted(const QByteArray& field) {
    QByteArray q = field;
    q.replace('"', "\"\"");
    return '"' + q + '"';
}

QByteArray csvRow(const QList<QByteArray>& fields) {
    QByteArray row;
    for (const QByteArray& f : fields) {
        // An empty row means this is the first field. That works because quoted() gives at least
        // two bytes even for an empty field; without the quotes, a leading empty field would lose
        // its comma.
        if (!row.isEmpty())
            row += ',';
        row += quoted(f);
    }
    return row + "\r\n";
}

// The text of bytes that are UTF-8, else null: JSON text cannot hold other
// bytes exactly, the base64 beside it does.
QJsonValue textOrNull(const QByteArray& bytes) {
    // Stateless makes a sequence cut off at the end count as an error instead of being kept for a
    // next call.
    QStringDecoder decode(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decode(bytes);
    // The comparison catches what decodes without an error yet would not come back the same, such
    // as a leading byte order mark, which the decoder drops. Empty bytes pass and give an empty
    // string, not null.
    if (decode.hasError() || text.toUtf8() != bytes)
        return QJsonValue();
    return text;
}

// Converted to UTC first: 12:30 in a zone two hours ahead is written as 10:30:00.000Z after the
// date. An invalid time gives empty bytes.
QByteArray timeText(const QDateTime& t) {
    return t.isValid() ? t.toUTC().toString(Qt::ISODateWithMs).toUtf8() : QByteArray();
}

QJsonValue timeJson(const QDateTime& t) {
    return t.isValid() ? QJsonValue(QString::fromUtf8(timeText(t))) : QJsonValue();
}

// Asks whether there is a value, not what it is: a drift of 0 is written as 0, an absent one as
// null.
QJsonValue driftJson(const std::optional<qint64>& d) {
    return d ? QJsonValue(*d) : QJsonValue();
}

QByteArray driftText(const std::optional<qint64>& d) {
    return d ? QByteArray::number(*d) : QByteArray();
}

// Compact output has no line breaks and those inside strings are escaped, so the LF ends exactly
// one object. QJsonObject sorts its keys: fields come out by name, not in the order listed by the
// callers.
QByteArray jsonLine(const QJsonObject& o) {
    return QJsonDocument(o).toJson(QJsonDocument::Compact) + '\n';
}

QByteArray yes(bool b) {
    return b ? "yes" : "no";
}

} // namespace

Formatted formatRecords(const QList<store::ExportedRecord>& records, RecordsFormat format) {
    Formatted out;
    switch (format) {
    case RecordsFormat::Lines:
        for (const store::ExportedRecord& r : records) {
            // A refusal returns a new Formatted and drops the lines gathered so far, so the caller
            // never gets part of an export.
            if (r.bytes.contains('\n') || r.bytes.contains('\r') || r.bytes.contains('\0'))
                return {{},
                        QString("record %1 of reader %2 (collection %3) holds a line feed, a "
                                "carriage return or a NUL, which --format lines cannot carry; "
                                "use csv or json")
                            .arg(r.position)
                            .arg(printable(r.label.toUtf8()))
                            .arg(r.collection)};
            out.bytes += r.bytes + '\n';
        }
        break;
    case RecordsFormat::Csv:
        // The header is written even with no records. csvRow() does not match values to columns,
        // so a column added here needs its value at the same place in the rows below.
        out.bytes = csvRow({"site", "label", "port", "identification", "position", "collection",
                            "collected_utc", "drift_seconds", "record"});
        for (const store::ExportedRecord& r : records)
            out.bytes +=
                csvRow({r.site.toUtf8(), r.label.toUtf8(), r.port.toUtf8(), r.identification,
                        QByteArray::number(r.position), QByteArray::number(r.collection),
                        timeText(r.collectedUtc), driftText(r.driftSeconds), r.bytes});
        break;
    case RecordsFormat::Json:
        for (const store::ExportedRecord& r : records)
            out.bytes += jsonLine({
                {"site", r.site},
                {"label", r.label},
                {"port", r.port},
                {"identification", textOrNull(r.identification)},
                {"identificationBase64", QString::fromLatin1(r.identification.toBase64())},
                {"position", r.position},
                {"collection", r.collection},
                {"collectedUtc", timeJson(r.collectedUtc)},
                {"driftSeconds", driftJson(r.driftSeconds)},
                {"record", textOrNull(r.bytes)},
                {"recordBase64", QString::fromLatin1(r.bytes.toBase64())},
            });
        break;
    }
    return out;
}

QByteArray formatCollections(const QList<store::CollectionRow>& rows, RecordsFormat format) {
    QByteArray out;
    switch (format) {
    case RecordsFormat::Lines:
        // For a person: the reader's texts made printable.
        for (const store::CollectionRow& c : rows) {
            QString outcome = c.outcome;
            if (c.outcome == "failed")
                outcome += QString(" at %1: %2")
                               .arg(withoutControls(c.failedStep), withoutControls(c.failedReason));
            if (c.cleared)
                outcome += ", cleared";
            if (c.verified)
                outcome += ", verified";
            out += QString("%1  %2  %3  %4  %5  %6 records, %7 new  %8\n")
                       .arg(QString::fromUtf8(timeText(c.startedUtc)), withoutControls(c.site),
                            withoutControls(c.label), withoutControls(c.port),
                            printable(c.identification))
                       .arg(c.records)
                       .arg(c.newRecords)
                       .arg(outcome)
                       .toUtf8();
        }
        break;
    case RecordsFormat::Csv:
        out = csvRow({"collection", "started_utc", "ended_utc", "site", "label", "port",
                      "identification", "records", "new_records", "outcome", "failed_step",
                      "failed_reason", "cleared", "verified", "drift_seconds"});
        for (const store::CollectionRow& c : rows)
            out += csvRow({QByteArray::number(c.id), timeText(c.startedUtc), timeText(c.endedUtc),
                           c.site.toUtf8(), c.label.toUtf8(), c.port.toUtf8(), c.identification,
                           QByteArray::number(c.records), QByteArray::number(c.newRecords),
                           c.outcome.toUtf8(), c.failedStep.toUtf8(), c.failedReason.toUtf8(),
                           yes(c.cleared), yes(c.verified), driftText(c.driftSeconds)});
        break;
    case RecordsFormat::Json:
        // Step and reason are null unless the outcome is "failed", so a script can tell no failure
        // from one with an empty reason. The CSV rows give both as stored.
        for (const store::CollectionRow& c : rows)
            out += jsonLine({
                {"collection", c.id},
                {"startedUtc", timeJson(c.startedUtc)},
                {"endedUtc", timeJson(c.endedUtc)},
                {"site", c.site},
                {"label", c.label},
                {"port", c.port},
                {"identification", textOrNull(c.identification)},
                {"identificationBase64", QString::fromLatin1(c.identification.toBase64())},
                {"records", c.records},
                {"newRecords", c.newRecords},
                {"outcome", c.outcome},
                {"failedStep", c.outcome == "failed" ? QJsonValue(c.failedStep) : QJsonValue()},
                {"failedReason", c.outcome == "failed" ? QJsonValue(c.failedReason) : QJsonValue()},
                {"cleared", c.cleared},
                {"verified", c.verified},
                {"driftSeconds", driftJson(c.driftSeconds)},
            });
        break;
    }
    return out;
}

} // namespace cli
