/*
 * Appends whole lines to one file for several threads. open builds the object only once
 * openPrivate has given it a file, so m_file is never null; write holds m_mutex for a whole line,
 * so lines from two threads do not mix.
 */
#include "trace_file.h"

#include <QDir>

namespace trace {

std::unique_ptr<TraceFile> TraceFile::open(const QString& path, const QElapsedTimer& since,
                                           Complaint complain, QString& why) {
    std::unique_ptr<QFile> file = openPrivate(path, why);
    if (!file)
        return nullptr;
    return std::unique_ptr<TraceFile>(
        new TraceFile(std::move(file), path, since, std::move(complain)));
}

TraceFile::TraceFile(std::unique_ptr<QFile> file, const QString& path, const QElapsedTimer& since,
                     Complaint complain)
    : m_file(std::move(file)), m_path(path), m_since(since), m_complain(std::move(complain)) {}

TraceFile::~TraceFile() = default;

qint64 TraceFile::micros() const {
    return m_since.nsecsElapsed() / 1000;
}

void TraceFile::write(const QByteArray& line) {
    const std::lock_guard lock(m_mutex);
    if (m_failed)
        return;
    qint64 done = 0;
    // One call may take only part of the line, so the loop goes on from done. Zero counts as a
    // failure too, or the loop might never end.
    while (done < line.size()) {
        const qint64 n = m_file->write(line.constData() + done, line.size() - done);
        if (n <= 0) {
            m_failed = true;
            if (m_complain)
                m_complain(QStringLiteral("cannot write the trace %1: %2; the rest of the run is "
                                          "not traced")
                               .arg(QDir::toNativeSeparators(m_path), m_file->errorString()));
            return;
        }
        done += n;
    }
}

} // namespace trace
