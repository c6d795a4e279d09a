#include "record_check.h"

#include "record_format.h"
#include "upload_target.h"

namespace ops {

RecordCheck::RecordCheck(const QString& file, UploadFile::Options options)
    : m_file(file), m_options(std::move(options)), m_reader(*m_options.format) {}

RecordCheck::~RecordCheck() {
    if (m_added)
        m_added->discard();
}

bool RecordCheck::open() {
    if (!m_reader.open(m_file))
        return failWith(m_reader.errorString());
    if (const QByteArray header = m_options.format->header(); !header.isEmpty()) {
        QByteArray line;
        if (m_reader.next(line) != files::LineReader::Read::Line || line != header)
            return failWith(QStringLiteral("it no longer starts with its header"));
    }
    return readAhead();
}

// The next line is read as soon as a record has been compared, so that at
// the end marker it is already known whether the file holds more.
bool RecordCheck::readAhead() {
    switch (m_reader.next(m_next)) {
    case files::LineReader::Read::Line:
        return true;
    case files::LineReader::Read::End:
        m_fileEnded = true;
        return true;
    case files::LineReader::Read::Partial:
        // A record's line that the file holds only in part: it differs.
        m_fileEnded = false;
        return true;
    case files::LineReader::Read::Failed:
        break;
    }
    return failWith(m_reader.errorString());
}

bool RecordCheck::write(const QByteArray& record) {
    ++m_sequence;
    if (m_fileEnded) {
        if (!m_added) {
            m_added.emplace(m_options);
            if (!m_added->extend(checkUploadTarget(m_file)))
                return failWith(m_added->errorString());
        }
        return m_added->writeRecord(record) || failWith(m_added->errorString());
    }
    if (!m_options.format->sameRecord(m_next, record, m_sequence)) {
        m_differing = m_sequence;
        return false;
    }
    return readAhead();
}

int RecordCheck::differingRecord() const {
    if (m_differing != 0)
        return m_differing;
    // The reader ended before the file did: its next record is missing.
    return m_fileEnded || m_added ? 0 : m_sequence + 1;
}

bool RecordCheck::addNew() {
    if (!m_added)
        return true;
    if (m_added->commit())
        return true;
    return failWith(m_added->errorString());
}

bool RecordCheck::failWith(const QString& error) {
    m_error = error;
    if (m_added)
        m_added->discard();
    return false;
}

} // namespace ops
