#include "record_format.h"

namespace files {

namespace {
constexpr int kZone = 14;

class WindowLines final : public LineFormat {
public:
    QByteArray line(const QByteArray& record, int) override { return recordLine(record); }
    // A record holds no CR, so its line's end is the only CR CR LF in it.
    qsizetype linesIn(const QByteArray& bytes) const override { return bytes.count("\r\r\n"); }
};

class PlainLines final : public LineFormat {
public:
    QByteArray line(const QByteArray& record, int) override { return record + '\n'; }
    qsizetype linesIn(const QByteArray& bytes) const override { return bytes.count('\n'); }
    // No escape: a line break in a record would end its line there.
    bool holds(const QByteArray& record) const override {
        return !record.contains('\n') && !record.contains('\r');
    }
};

// RFC 4180: CR LF line ends; a field with a comma, a quote, a CR or an LF is
// quoted, its quotes doubled. Text is UTF-8; a record's bytes are taken as
// the single-byte characters they are.
class CsvLines final : public LineFormat {
public:
    explicit CsvLines(CsvContext context) : m_context(std::move(context)) {}

    QByteArray header() const override {
        return "reader,port,sequence,record,uploaded,identification\r\n";
    }
    QByteArray line(const QByteArray& record, int sequence) override {
        return head(record, sequence) + field(isoWithOffset(m_context.now())) + tail();
    }
    // The time of upload differs from pass to pass: all but that is compared.
    bool sameRecord(const QByteArray& line, const QByteArray& record, int sequence) override {
        return line.startsWith(head(record, sequence)) && line.endsWith(tail());
    }
    qsizetype linesIn(const QByteArray& bytes) const override {
        qsizetype lines = 0;
        bool quoted = false;
        for (qsizetype i = 0; i < bytes.size(); ++i) {
            if (bytes[i] == '"')
                quoted = !quoted;
            else if (!quoted && bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n')
                ++lines;
        }
        return lines;
    }

private:
    QByteArray head(const QByteArray& record, int sequence) const {
        return field(m_context.reader) + ',' + field(m_context.port) + ',' +
               QByteArray::number(sequence) + ',' + field(QString::fromLatin1(record)) + ',';
    }
    QByteArray tail() const { return ',' + field(m_context.identification) + "\r\n"; }
    static QByteArray field(const QString& text) {
        QByteArray bytes = text.toUtf8();
        if (!bytes.contains(',') && !bytes.contains('"') && !bytes.contains('\r') &&
            !bytes.contains('\n'))
            return bytes;
        bytes.replace("\"", "\"\"");
        return '"' + bytes + '"';
    }

    CsvContext m_context;
};

} // namespace

QByteArray recordLine(const QByteArray& record) {
    const qsizetype rest = record.size() % kZone;
    QByteArray line = record;
    if (rest != 0)
        line.append(kZone - rest, ' ');
    line.append("\r\r\n");
    return line;
}

std::optional<RecordFormat> recordFormatNamed(const QString& name) {
    if (name == QLatin1String("window"))
        return RecordFormat::Window;
    if (name == QLatin1String("lines"))
        return RecordFormat::Lines;
    if (name == QLatin1String("csv"))
        return RecordFormat::Csv;
    return std::nullopt;
}

std::unique_ptr<LineFormat> makeLineFormat(RecordFormat format, const CsvContext& csv) {
    switch (format) {
    case RecordFormat::Lines:
        return std::make_unique<PlainLines>();
    case RecordFormat::Csv:
        return std::make_unique<CsvLines>(csv);
    case RecordFormat::Window:
        break;
    }
    return std::make_unique<WindowLines>();
}

QString isoWithOffset(const QDateTime& time) {
    // Qt::ISODate leaves the offset out of local times; the offset is the
    // point.
    QDateTime withOffset = time.toOffsetFromUtc(time.offsetFromUtc());
    return withOffset.toString(Qt::ISODate);
}

} // namespace files
