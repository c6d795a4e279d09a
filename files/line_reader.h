#pragma once

// An upload file read back one line at a time, as its format ends its lines
// (a CSV field may hold a line break): never more of it in memory than one
// line, however many records the file holds.

#include <QByteArray>
#include <QFile>
#include <QString>

namespace files {

class LineFormat;

class LineReader {
public:
    // format must outlive this.
    explicit LineReader(const LineFormat& format) : m_format(format) {}

    // Closes a file opened before.
    bool open(const QString& path);
    void close() { m_file.close(); }

    enum class Read {
        Line,    // one whole line, its end included
        End,     // nothing more
        Partial, // bytes at the end that no line end closes (or too many for a line)
        Failed,  // the system could not read (errorString())
    };
    Read next(QByteArray& line);

    // Bytes read so far.
    qint64 bytesRead() const { return m_bytes; }
    QString errorString() const { return m_file.errorString(); }

private:
    const LineFormat& m_format;
    QFile m_file;
    qint64 m_bytes = 0;
};

} // namespace files
