#pragma once

// How records are written into a file: the window's own lines, plain lines
// for processing, or CSV. The one place that knows how a line is laid out.
// Each format also counts its lines back out of what was written, so a
// finished file can be checked against the records received.

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

namespace files {

enum class RecordFormat {
    Window, // the record, spaces to the next 14-column zone, CR, CR LF
    Lines,  // the record and LF, nothing else
    // RFC 4180 with a header: reader, port, sequence, record, uploaded,
    // identification (added last, so that columns read by position stay)
    Csv,
};

// "window", "lines", "csv"; nothing for another name.
std::optional<RecordFormat> recordFormatNamed(const QString& name);

// What a CSV line says besides the record.
struct CsvContext {
    QString reader;
    QString port;
    // The reader's own identification, as it answered.
    QString identification;
    // The moment a record was received; the PC clock unless a test says.
    std::function<QDateTime()> now = [] { return QDateTime::currentDateTime(); };
};

class LineFormat {
public:
    virtual ~LineFormat() = default;
    // What the file starts with (the CSV header); empty for none.
    virtual QByteArray header() const { return {}; }
    // The line for the record with the given sequence number (from 1).
    virtual QByteArray line(const QByteArray& record, int sequence) = 0;
    // How many lines the bytes hold, as this format ends them.
    virtual qsizetype linesIn(const QByteArray& bytes) const = 0;
    // Whether the record fits in one line of this format: a reader of the
    // file would otherwise split it in two.
    virtual bool holds(const QByteArray& /*record*/) const { return true; }
    // Whether `line`, as read back, is the line made of the record with this
    // sequence number; what the format adds of its own (CSV's time of
    // upload) is not compared.
    virtual bool sameRecord(const QByteArray& line, const QByteArray& record, int sequence) {
        return line == this->line(record, sequence);
    }
};

// The window's line: the record, spaces up to the start of the next 14-column
// zone, a CR, and the line end CR LF. A record whose length is a multiple of
// 14 (the empty one too) already ends at a zone boundary and gets no spaces.
QByteArray recordLine(const QByteArray& record);

std::unique_ptr<LineFormat> makeLineFormat(RecordFormat format, const CsvContext& csv = {});

// ISO 8601 with the UTC offset: "2026-03-05T19:04:09+01:00".
QString isoWithOffset(const QDateTime& time);

} // namespace files
