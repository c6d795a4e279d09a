#include "record_check.h"

#include "record_format.h"
#include "upload_target.h"

#include <QFileInfo>

namespace ops {

RecordCheck::RecordCheck(const QString& file, qint64 records, UploadFile::Options options)
    : m_file(file), m_records(records), m_options(std::move(options)), m_reader(*m_options.format) {
}

RecordCheck::~RecordCheck() {
    m_reader.close();
    drop(m_beyond);
    drop(m_pending);
}

// A version neither committed nor discarded would be kept as a rescue file.
void RecordCheck::drop(std::unique_ptr<UploadFile>& version) {
    if (version)
        version->discard();
    version.reset();
}

bool RecordCheck::startPass() {
    m_sequence = 0;
    m_differing = 0;
    m_confirmed = 0;
    m_confirming = m_pending != nullptr;
    m_sourceEnded = false;
    drop(m_beyond);
    // The pending version is compared with, but it is the file that is
    // replaced in the end: one moved away is not made again.
    if (m_pending && !QFileInfo::exists(m_file))
        return failWith(QStringLiteral("it is no longer there"));
    if (!m_reader.open(m_pending ? m_pending->temporaryFile() : m_file))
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
        m_sourceEnded = true;
        return true;
    case files::LineReader::Read::Partial:
        // A record's line that the file holds only in part: it differs.
        m_sourceEnded = false;
        return true;
    case files::LineReader::Read::Failed:
        break;
    }
    return failWith(m_reader.errorString());
}

bool RecordCheck::write(const QByteArray& record) {
    ++m_sequence;
    const int sequence = int(m_sequence);
    if (m_sequence <= m_records) {
        if (m_sourceEnded || !m_options.format->sameRecord(m_next, record, sequence)) {
            m_differing = sequence;
            return false;
        }
        return readAhead();
    }
    // Beyond the file: every such record goes into this pass's version, and
    // those the pass before found here too are counted read back.
    if (!m_beyond) {
        m_beyond = std::make_unique<UploadFile>(m_options);
        if (!m_beyond->extend(checkUploadTarget(m_file)))
            return failWith(m_beyond->errorString());
    }
    if (!m_beyond->writeRecord(record))
        return failWith(m_beyond->errorString());
    if (m_confirming && !m_sourceEnded && m_options.format->sameRecord(m_next, record, sequence)) {
        ++m_confirmed;
        return readAhead();
    }
    m_confirming = false;
    return true;
}

bool RecordCheck::matched() const {
    if (failed() || differingRecord() != 0)
        return false;
    // What the pass before found beyond the file and this one did not is
    // no record: a garbled end marker, say.
    if (m_sequence == m_records)
        return true;
    return m_pending && m_sourceEnded && m_sequence == m_pendingRecords &&
           m_confirmed == m_pendingRecords - m_records;
}

int RecordCheck::differingRecord() const {
    if (m_differing != 0)
        return m_differing;
    // The reader ended before the file did: its next record is missing.
    return m_sequence < m_records ? int(m_sequence) + 1 : 0;
}

bool RecordCheck::settle() {
    m_reader.close();
    if (failed())
        return false;
    // The file's own records did not read back: what the pass before found
    // beyond them waits on.
    if (differingRecord() != 0) {
        drop(m_beyond);
        return true;
    }
    if (!m_beyond) {
        drop(m_pending);
        return true;
    }
    if (!m_beyond->finish())
        return failWith(m_beyond->errorString());
    const qint64 found = m_sequence - m_records;
    if (m_confirmed == found) {
        // Each read back as the pass before found it: this version is the file.
        drop(m_pending);
        if (!m_beyond->commit())
            return failWith(m_beyond->errorString());
        m_beyond.reset();
        m_records += m_confirmed;
        return true;
    }
    if (m_confirmed > 0) {
        UploadFile confirmed(m_options);
        if (!confirmed.extend(checkUploadTarget(m_file), m_beyond->temporaryFile(),
                              m_records + m_confirmed) ||
            !confirmed.commit())
            return failWith(confirmed.errorString());
        m_records += m_confirmed;
    }
    drop(m_pending);
    m_pending = std::move(m_beyond);
    m_pendingRecords = m_sequence;
    return true;
}

bool RecordCheck::putMatched() {
    m_reader.close();
    drop(m_beyond);
    if (!m_pending || m_sequence == m_records) {
        drop(m_pending);
        return true;
    }
    // The pass read back exactly the pending version, durable since before it.
    const bool put = m_pending->commit();
    if (put)
        m_records = m_pendingRecords;
    else
        m_error = m_pending->errorString();
    m_pending.reset();
    return put;
}

bool RecordCheck::failWith(const QString& error) {
    m_error = error;
    m_gone = !QFileInfo::exists(m_file);
    m_reader.close();
    drop(m_beyond);
    return false;
}

} // namespace ops
