#include "line_reader.h"

#include "record_format.h"

namespace files {

namespace {
// Longer than any line a format makes of a 500-character record (CSV may
// double each character and adds its own fields).
constexpr qsizetype kLongestLine = 4096;
constexpr qint64 kChunk = 1024;
} // namespace

bool LineReader::open(const QString& path) {
    m_file.close();
    m_file.setFileName(path);
    m_bytes = 0;
    return m_file.open(QIODevice::ReadOnly);
}

LineReader::Read LineReader::next(QByteArray& line) {
    line.clear();
    while (true) {
        const QByteArray piece = m_file.readLine(kChunk);
        if (piece.isEmpty()) {
            if (m_file.error() != QFileDevice::NoError)
                return Read::Failed;
            return line.isEmpty() ? Read::End : Read::Partial;
        }
        m_bytes += piece.size();
        line += piece;
        // Every format ends its lines with LF; an LF inside a line (a CSV
        // field, a window line's record) is not its end.
        if (line.endsWith('\n') && m_format.linesIn(line) > 0)
            return Read::Line;
        if (line.size() > kLongestLine)
            return Read::Partial;
    }
}

} // namespace files
