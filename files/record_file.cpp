#include "record_file.h"

#include "file_name.h"
#include "line_reader.h"
#include "record_format.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>

namespace files {

RecordFile::RecordFile(Sync sync) : RecordFile(Options{std::move(sync), {}, true, true}) {}

RecordFile::RecordFile(Options options) : m_options(std::move(options)) {
    if (!m_options.format)
        m_options.format = makeLineFormat(RecordFormat::Window);
}

bool RecordFile::create(const Target& target) {
    return startTemporary(target) && writeHeader();
}

bool RecordFile::startTemporary(const Target& target) {
    m_target = target;
    if (!target.ok())
        return refuse(target);
    // The check was made before the reader was contacted; what is there may
    // have changed since.
    if (const Target now =
            m_options.replace ? checkTarget(target.path) : checkFreeName(target.path);
        !now.ok())
        return refuse(now);
    Outcome created;
    for (int attempt = 0; attempt < 100; ++attempt) {
        m_temporary = temporaryBeside(target.folder, QFileInfo(target.file).fileName());
        created = createNew(m_temporary, m_fd);
        if (!created.exists)
            break;
    }
    if (!created.ok()) {
        m_temporary.clear();
        return fail(created);
    }
    m_ownsFd = true;
    if (target.exists && m_options.replace)
        copyAccess(m_fd, target.file);
    return true;
}

bool RecordFile::extend(const Target& target, const QString& from, qint64 records) {
    if (!startTemporary(target))
        return false;
    LineReader reader(*m_options.format);
    if (!reader.open(from.isEmpty() ? target.file : from)) {
        fail({reader.errorString()});
        discard();
        return false;
    }
    const bool header = !m_options.format->header().isEmpty();
    const qint64 most = records < 0 ? -1 : records + (header ? 1 : 0);
    QByteArray line;
    LineReader::Read read = LineReader::Read::End;
    while ((most < 0 || m_formatLines < most) &&
           (read = reader.next(line)) == LineReader::Read::Line) {
        if (const Outcome written = writeAll(m_fd, line.constData(), line.size()); !written.ok()) {
            fail(written);
            discard();
            return false;
        }
        m_size += line.size();
        ++m_formatLines;
    }
    if (read != LineReader::Read::End && read != LineReader::Read::Line) {
        fail({read == LineReader::Read::Failed
                  ? reader.errorString()
                  : QStringLiteral("it does not end with a whole line")});
        discard();
        return false;
    }
    m_lines = m_formatLines - (header && m_formatLines > 0 ? 1 : 0);
    return true;
}

bool RecordFile::attach(int descriptor, const QString& name, std::function<bool()> interrupted) {
    m_target.path = name;
    m_fd = descriptor;
    m_ownsFd = false;
    m_interrupted = std::move(interrupted);
    return writeHeader();
}

bool RecordFile::writeHeader() {
    const QByteArray header = m_options.format->header();
    if (header.isEmpty())
        return true;
    const Outcome written = writeAll(m_fd, header.constData(), header.size(), m_interrupted);
    if (!written.ok())
        return fail(written);
    m_size += header.size();
    m_formatLines += m_options.format->linesIn(header);
    return true;
}

bool RecordFile::writeRecord(const QByteArray& record) {
    if (m_fd < 0)
        return fail({reason(EBADF)});
    if (!m_options.format->holds(record)) {
        fail({QStringLiteral("a record holds a line break")});
        m_recordBreaksLine = true;
        return false;
    }
    const QByteArray line = m_options.format->line(record, int(m_lines) + 1);
    const Outcome written = writeAll(m_fd, line.constData(), line.size(), m_interrupted);
    if (!written.ok()) {
        // Part of the line may be out: a file takes it back; a pipe cannot.
        if (m_ownsFd)
            files::truncate(m_fd, m_size);
        return fail(written);
    }
    m_size += line.size();
    ++m_lines;
    m_formatLines += m_options.format->linesIn(line);
    return true;
}

bool RecordFile::finish() {
    if (m_finished)
        return true;
    if (m_fd < 0 || !m_ownsFd)
        return m_error.isEmpty() ? fail({reason(EBADF)}) : false;
    m_finished = closeTemporary() && linesCheckOut();
    return m_finished;
}

bool RecordFile::commit() {
    if (m_fd < 0 && m_temporary.isEmpty())
        return m_error.isEmpty();
    if (!m_ownsFd) {
        const Outcome synced = m_options.sync(m_fd);
        m_fd = -1;
        return synced.ok() || fail(synced);
    }
    if (!finish()) {
        keep();
        return false;
    }
    if (m_options.heldBack)
        return takeRescueName();
    if (!m_options.replace)
        return takeFreeName() && syncNames();
    if (const Outcome moved = renameReplacing(m_temporary, m_target.file); !moved.ok()) {
        fail(moved);
        keep();
        return false;
    }
    m_final = m_target.file;
    m_temporary.clear();
    return syncNames();
}

// What is on the disk now, read back one line at a time: as many lines as
// were written, which is one per record received (and the header's).
bool RecordFile::linesCheckOut() {
    LineReader reader(*m_options.format);
    if (!reader.open(m_temporary))
        return fail({reader.errorString()});
    qint64 lines = 0;
    QByteArray line;
    LineReader::Read read;
    while ((read = reader.next(line)) == LineReader::Read::Line)
        ++lines;
    if (read == LineReader::Read::Failed)
        return fail({reader.errorString()});
    if (read == LineReader::Read::End && reader.bytesRead() == m_size && lines == m_formatLines)
        return true;
    return fail({QStringLiteral("it holds %1 bytes in %2 lines where %3 bytes in %4 lines "
                                "were written")
                     .arg(QFileInfo(m_temporary).size())
                     .arg(lines)
                     .arg(m_size)
                     .arg(m_formatLines)});
}

namespace {
// "name.txt", else "name-2.txt", "name-3.txt", ...: never a file that is there.
Outcome moveToFreeName(const QString& from, const QString& file, QString& taken) {
    const QFileInfo info(file);
    const QString stem = info.completeBaseName();
    const QString suffix = info.suffix().isEmpty() ? QString() : QLatin1Char('.') + info.suffix();
    Outcome moved;
    for (int n = 1; n < 1000; ++n) {
        const QString name = n == 1 ? file
                                    : info.absolutePath() + QLatin1Char('/') + stem +
                                          QStringLiteral("-%1").arg(n) + suffix;
        moved = renameNoReplace(from, name);
        if (moved.ok()) {
            taken = name;
            return moved;
        }
        if (!moved.exists)
            break;
    }
    return moved;
}

// "<file>.partial", "<file>.partial-2", ...: a name no import of "*.txt" or
// "*.csv" takes.
QString rescueName(const QString& file, int n) {
    return file + (n == 1 ? QStringLiteral(".partial") : QStringLiteral(".partial-%1").arg(n));
}
} // namespace

bool RecordFile::takeFreeName() {
    if (const Outcome moved = moveToFreeName(m_temporary, m_target.file, m_final); !moved.ok()) {
        fail(moved);
        keep();
        return false;
    }
    m_temporary.clear();
    return true;
}

bool RecordFile::takeRescueName() {
    Outcome moved;
    for (int n = 1; n < 1000; ++n) {
        const QString name = rescueName(m_target.file, n);
        moved = renameNoReplace(m_temporary, name);
        if (moved.ok()) {
            m_final = name;
            m_temporary.clear();
            return syncNames();
        }
        if (!moved.exists)
            break;
    }
    fail(moved);
    keep();
    return false;
}

Outcome RecordFile::release(const QString& held, const QString& file, QString& taken) {
    if (const Outcome moved = moveToFreeName(held, file, taken); !moved.ok())
        return moved;
    return syncFolder(QFileInfo(file).absolutePath());
}

bool RecordFile::abandon() {
    if (m_fd < 0 && m_temporary.isEmpty())
        return m_error.isEmpty();
    if (!m_ownsFd) {
        const Outcome synced = m_options.sync(m_fd);
        m_fd = -1;
        return synced.ok() || fail(synced);
    }
    const bool closed = m_fd < 0 || closeTemporary();
    return keep() && closed;
}

void RecordFile::discard() {
    if (m_ownsFd && m_fd >= 0)
        closeFile(m_fd);
    m_fd = -1;
    if (!m_temporary.isEmpty())
        files::remove(std::exchange(m_temporary, QString()));
}

bool RecordFile::closeTemporary() {
    const Outcome synced = m_options.sync(m_fd);
    const Outcome closed = closeFile(m_fd);
    m_fd = -1;
    if (!synced.ok())
        return fail(synced);
    return closed.ok() || fail(closed);
}

// Puts the records received under the file's name if it is free, else under
// the first free "<file>.partial", "<file>.partial-2", ... beside it.
bool RecordFile::keep() {
    const QString from = std::exchange(m_temporary, QString());
    if (from.isEmpty())
        return true;
    Outcome moved;
    if (m_options.keepUnderName) {
        moved = renameNoReplace(from, m_target.file);
        if (moved.ok())
            return syncNames();
        if (!moved.exists) {
            // The records stay under the temporary name rather than be lost.
            m_kept = from;
            return fail(moved);
        }
    }
    // Nothing received, and the file there stays as it was: nothing to keep.
    if (m_lines == 0) {
        files::remove(from);
        return true;
    }
    for (int n = 1; n < 1000; ++n) {
        const QString beside = rescueName(m_target.file, n);
        moved = renameNoReplace(from, beside);
        if (moved.ok()) {
            m_kept = beside;
            return syncNames();
        }
        if (!moved.exists)
            break;
    }
    // The records stay under the temporary name rather than being lost.
    m_kept = from;
    return fail(moved);
}

bool RecordFile::syncNames() {
    const Outcome synced = syncFolder(m_target.folder);
    return synced.ok() || fail(synced);
}

bool RecordFile::fail(const Outcome& outcome) {
    m_error = outcome.error;
    m_refused = Refusal::None;
    return false;
}

bool RecordFile::refuse(const Target& target) {
    fail({target.reason});
    m_refused = target.refused;
    return false;
}

} // namespace files
