#pragma once

// The check passes' sink: each record the reader sends again is compared
// with the line the committed upload file holds for it, read back one line
// at a time. A record beyond the file's last may have been scanned since,
// or be a reply garbled on the line (an end marker that came as "EXD"): it
// joins the file only once a following pass has read it back the same.
// Until then it waits in a new version of the file under a hidden name,
// which the next pass is compared with. Nothing is held in memory but one
// line and the record at hand.

#include "line_reader.h"
#include "session.h"
#include "upload_file.h"

#include <memory>

namespace ops {

class RecordCheck final : public RecordSink {
public:
    // file: the committed upload file of `records` records, written with
    // options.format (which must be one that can take records again:
    // sequence numbers go on).
    RecordCheck(const QString& file, qint64 records, UploadFile::Options options);
    // Versions not put in place are dropped: their records are still in
    // the reader.
    ~RecordCheck();
    RecordCheck(const RecordCheck&) = delete;
    RecordCheck& operator=(const RecordCheck&) = delete;

    // Before each pass: opens what it is compared with, and reads its
    // header and first line.
    bool startPass();
    // False ends the pass: one of the file's records differs, or a file
    // could not be read or written (failed()).
    bool write(const QByteArray& record) override;

    // After the pass's end marker; none of these touches the disk.
    // The reader held exactly the file's records, or exactly those and the
    // records the pass before found beyond them, each read back the same.
    bool matched() const;
    // The first of the file's records (from 1) that differed, or that the
    // file holds and the reader did not send; 0 for none.
    int differingRecord() const;
    bool failed() const { return !m_error.isEmpty(); }
    QString errorString() const { return m_error; }
    // The file could not be read because it is no longer there: moved or
    // removed while it was being checked.
    bool fileGone() const { return m_gone; }

    // After a pass that did not match: the records beyond the file's last
    // that read back as the pass before found them are put into the file
    // (made durable as a commit is); those this pass found first wait for
    // the next one. False: errorString(), and the file stays as it was.
    bool settle();
    // After the clear that followed a matched pass: puts in place the
    // version the pass matched. False: errorString().
    bool putMatched();
    // The records the file holds.
    qint64 records() const { return m_records; }

private:
    bool readAhead();
    bool failWith(const QString& error);
    static void drop(std::unique_ptr<UploadFile>& version);

    QString m_file;
    qint64 m_records;
    UploadFile::Options m_options;
    files::LineReader m_reader;
    // The file and the records the last pass found beyond it, durable
    // under a hidden name; m_pendingRecords in all.
    std::unique_ptr<UploadFile> m_pending;
    qint64 m_pendingRecords = 0;
    // This pass's: the file and every record beyond it.
    std::unique_ptr<UploadFile> m_beyond;

    QByteArray m_next; // the line compared with the next record
    bool m_sourceEnded = false;
    qint64 m_sequence = 0; // records this pass
    int m_differing = 0;
    qint64 m_confirmed = 0; // records beyond the file read back as pending
    bool m_confirming = true;
    bool m_gone = false;
    QString m_error;
};

} // namespace ops
