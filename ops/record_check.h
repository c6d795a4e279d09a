#pragma once

// A check pass's sink: each record the reader sends again is compared with
// the line the committed upload file holds for it, read back one line at a
// time. Records beyond the file's last came in since it was written; they
// go into a new version of the file, which addNew() puts in its place.
// Nothing is held but one line and the record at hand.

#include "line_reader.h"
#include "session.h"
#include "upload_file.h"

#include <optional>

namespace ops {

class RecordCheck final : public RecordSink {
public:
    // file: the committed upload file, written with options.format (which
    // must be one that can take records again: sequence numbers go on).
    RecordCheck(const QString& file, UploadFile::Options options);
    // New records not put in place are dropped: they are still in the reader.
    ~RecordCheck();
    RecordCheck(const RecordCheck&) = delete;
    RecordCheck& operator=(const RecordCheck&) = delete;

    // Opens the file and reads its header and first line.
    bool open();
    // False ends the pass: the record differs from the file, or the file or
    // the new version could not be read or written (failed()).
    bool write(const QByteArray& record) override;

    // After the pass's end marker; none of these touches the disk.
    // Every record was as the file holds it, and the file holds no more.
    bool matched() const { return !failed() && differingRecord() == 0 && !m_added; }
    // The first record (from 1) that differed, or that the file holds and
    // the reader did not send; 0 for none.
    int differingRecord() const;
    // Records came beyond the file's last.
    bool added() const { return m_added.has_value(); }
    bool failed() const { return !m_error.isEmpty(); }
    QString errorString() const { return m_error; }

    // Puts the file with the new records in place of the file, made durable
    // as a commit is. False: errorString(), and the file stays as it was.
    bool addNew();
    // Records the file holds after addNew() when records were added.
    qint64 records() const { return m_added ? m_added->lines() : 0; }

private:
    bool readAhead();
    bool failWith(const QString& error);

    QString m_file;
    UploadFile::Options m_options;
    files::LineReader m_reader;
    QByteArray m_next; // the file's line for the next record
    bool m_fileEnded = false;
    int m_sequence = 0; // records compared
    int m_differing = 0;
    std::optional<UploadFile> m_added;
    QString m_error;
};

} // namespace ops
