#include "upload_file.h"

#include "record_format.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>

namespace ops {

namespace {
constexpr int kZone = 14;

// ".upload.txt.k3j9x2.part": hidden, in the file's own folder (a rename
// never crosses file systems), short enough for any name the folder takes.
QString temporaryName(const UploadTarget& target) {
    static const char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    QString tag;
    for (int i = 0; i < 6; ++i)
        tag += QLatin1Char(kLetters[QRandomGenerator::global()->bounded(36)]);
    const QString name = QFileInfo(target.file).fileName().left(200);
    return target.folder + QStringLiteral("/.%1.%2.part").arg(name, tag);
}
} // namespace

QByteArray recordLine(const QByteArray& record) {
    const qsizetype rest = record.size() % kZone;
    QByteArray line = record;
    if (rest != 0)
        line.append(kZone - rest, ' ');
    line.append("\r\r\n");
    return line;
}

UploadFile::UploadFile(files::Sync sync) : UploadFile(Options{std::move(sync), {}, true, true}) {}

UploadFile::UploadFile(Options options) : m_options(std::move(options)) {
    if (!m_options.format)
        m_options.format = makeLineFormat(RecordFormat::Window);
}

bool UploadFile::create(const UploadTarget& target) {
    m_target = target;
    if (!target.ok())
        return fail({target.refusal});
    // The check was made before the reader was contacted; what is there may
    // have changed since.
    if (const UploadTarget now = checkUploadTarget(target.path); !now.ok())
        return fail({now.refusal});
    files::Outcome created;
    for (int attempt = 0; attempt < 100; ++attempt) {
        m_temporary = temporaryName(target);
        created = files::createNew(m_temporary, m_fd);
        if (!created.exists)
            break;
    }
    if (!created.ok()) {
        m_temporary.clear();
        return fail(created);
    }
    m_ownsFd = true;
    if (target.exists && m_options.replace)
        files::copyAccess(m_fd, target.file);
    return writeHeader();
}

bool UploadFile::attach(int descriptor, const QString& name, std::function<bool()> interrupted) {
    m_target.path = name;
    m_fd = descriptor;
    m_ownsFd = false;
    m_interrupted = std::move(interrupted);
    return writeHeader();
}

bool UploadFile::writeHeader() {
    const QByteArray header = m_options.format->header();
    if (header.isEmpty())
        return true;
    const files::Outcome written =
        files::writeAll(m_fd, header.constData(), header.size(), m_interrupted);
    if (!written.ok())
        return fail(written);
    m_size += header.size();
    m_formatLines += m_options.format->linesIn(header);
    return true;
}

bool UploadFile::writeRecord(const QByteArray& record) {
    if (m_fd < 0)
        return fail({files::reason(EBADF)});
    const QByteArray line = m_options.format->line(record, int(m_lines) + 1);
    const files::Outcome written =
        files::writeAll(m_fd, line.constData(), line.size(), m_interrupted);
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

bool UploadFile::commit() {
    if (m_fd < 0)
        return m_error.isEmpty();
    if (!m_ownsFd) {
        const files::Outcome synced = m_options.sync(m_fd);
        m_fd = -1;
        return synced.ok() || fail(synced);
    }
    if (!closeTemporary() || !linesCheckOut()) {
        keep();
        return false;
    }
    if (!m_options.replace)
        return takeFreeName() && syncNames();
    if (const files::Outcome moved = files::renameReplacing(m_temporary, m_target.file);
        !moved.ok()) {
        fail(moved);
        keep();
        return false;
    }
    m_final = m_target.file;
    m_temporary.clear();
    return syncNames();
}

// What is on the disk now, read back: as many lines as were written, which
// is one per record received (and the header's).
bool UploadFile::linesCheckOut() {
    QFile written(m_temporary);
    if (!written.open(QIODevice::ReadOnly))
        return fail({written.errorString()});
    const QByteArray bytes = written.readAll();
    if (bytes.size() == m_size && m_options.format->linesIn(bytes) == m_formatLines)
        return true;
    return fail({QStringLiteral("it holds %1 bytes in %2 lines where %3 bytes in %4 lines "
                                "were written")
                     .arg(bytes.size())
                     .arg(m_options.format->linesIn(bytes))
                     .arg(m_size)
                     .arg(m_formatLines)});
}

// "name.txt", else "name-2.txt", "name-3.txt", ...: never a file that is there.
bool UploadFile::takeFreeName() {
    const QFileInfo info(m_target.file);
    const QString stem = info.completeBaseName();
    const QString suffix = info.suffix().isEmpty() ? QString() : QLatin1Char('.') + info.suffix();
    files::Outcome moved;
    for (int n = 1; n < 1000; ++n) {
        const QString name = n == 1 ? m_target.file
                                    : info.absolutePath() + QLatin1Char('/') + stem +
                                          QStringLiteral("-%1").arg(n) + suffix;
        moved = files::renameNoReplace(m_temporary, name);
        if (moved.ok()) {
            m_final = name;
            m_temporary.clear();
            return true;
        }
        if (!moved.exists)
            break;
    }
    fail(moved);
    keep();
    return false;
}

bool UploadFile::abandon() {
    if (m_fd < 0 && m_temporary.isEmpty())
        return m_error.isEmpty();
    if (!m_ownsFd) {
        const files::Outcome synced = m_options.sync(m_fd);
        m_fd = -1;
        return synced.ok() || fail(synced);
    }
    const bool closed = closeTemporary();
    return keep() && closed;
}

bool UploadFile::closeTemporary() {
    const files::Outcome synced = m_options.sync(m_fd);
    const files::Outcome closed = files::closeFile(m_fd);
    m_fd = -1;
    if (!synced.ok())
        return fail(synced);
    return closed.ok() || fail(closed);
}

// Puts the records received under the file's name if it is free, else under
// the first free "<file>.partial", "<file>.partial-2", ... beside it.
bool UploadFile::keep() {
    const QString from = std::exchange(m_temporary, QString());
    if (from.isEmpty())
        return true;
    files::Outcome moved;
    if (m_options.keepUnderName) {
        moved = files::renameNoReplace(from, m_target.file);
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
        const QString beside = m_target.file + (n == 1 ? QStringLiteral(".partial")
                                                       : QStringLiteral(".partial-%1").arg(n));
        moved = files::renameNoReplace(from, beside);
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

bool UploadFile::syncNames() {
    const files::Outcome synced = files::syncFolder(m_target.folder);
    return synced.ok() || fail(synced);
}

bool UploadFile::fail(const files::Outcome& outcome) {
    m_error = outcome.error;
    return false;
}

} // namespace ops
