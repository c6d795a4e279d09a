#pragma once

// One trace file, written a line at a time from any thread. Made private
// (0600) and never through a symbolic link; an existing file of the user's
// own is appended to, so the traces of several runs stay together. A write
// that fails (a full disk) is said once and ends the tracing: it never fails
// the operation being traced.

#include <QByteArray>
#include <QElapsedTimer>
#include <QFile>
#include <QString>
#include <functional>
#include <memory>
#include <mutex>

namespace trace {

// Says a problem of the trace once (on standard error, say).
using Complaint = std::function<void(const QString& text)>;

class TraceFile {
public:
    // The file opened for appending; on failure nothing, with why set.
    static std::unique_ptr<TraceFile> open(const QString& path, const QElapsedTimer& since,
                                           Complaint complain, QString& why);
    ~TraceFile();
    TraceFile(const TraceFile&) = delete;
    TraceFile& operator=(const TraceFile&) = delete;

    // Microseconds since the trace began: the same clock for every file.
    qint64 micros() const;
    void write(const QByteArray& line);
    QString path() const { return m_path; }

private:
    TraceFile(std::unique_ptr<QFile> file, const QString& path, const QElapsedTimer& since,
              Complaint complain);

    std::mutex m_mutex;
    std::unique_ptr<QFile> m_file;
    QString m_path;
    QElapsedTimer m_since;
    Complaint m_complain;
    bool m_failed = false;
};

// Opens path for a trace as TraceFile says: one file per platform.
std::unique_ptr<QFile> openPrivate(const QString& path, QString& why);

} // namespace trace
