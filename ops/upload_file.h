#pragma once

// The upload file: one record line per record, in the order received, each
// handed to the operating system as soon as it is complete.

#include <QByteArray>
#include <QFile>
#include <QString>

namespace ops {

// The record, spaces up to the start of the next 14-column zone, a CR, and
// the line end CR LF. A record whose length is a multiple of 14 (the empty
// one too) already ends at a zone boundary and gets no spaces.
QByteArray recordLine(const QByteArray& record);

class UploadFile {
public:
    explicit UploadFile(const QString& path) : m_file(path) {}
    ~UploadFile() { close(); }
    UploadFile(const UploadFile&) = delete;
    UploadFile& operator=(const UploadFile&) = delete;

    // Creates the file, or empties an existing one. Anything but a plain
    // file (a named pipe, a device, a folder) is refused, without waiting.
    bool create();
    // Writes to an already open descriptor instead (standard output, a
    // pipe), which stays open after close(); the path only names it.
    bool attach(int descriptor);
    // Writes one whole record line, or on failure nothing: a line cut short
    // by a full disk is taken back, so the file ends with a whole line.
    bool writeRecord(const QByteArray& record);
    // Syncs the file to disk and closes it; false when that failed.
    bool close();
    QString errorString() const { return m_error; }

private:
    bool fail();
    bool refuse(const QString& reason);

    QFile m_file;
    QString m_error;
};

} // namespace ops
