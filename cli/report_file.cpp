#include "report_file.h"

#include "file_name.h"
#include "file_ops.h"
#include "messages.h"
#include "platform_words.h"
#include "target_check.h"
#include "upload_target.h"

#include <QFileInfo>

namespace cli {

namespace {
// Writes, syncs and closes fd, which is closed on every way out.
files::Outcome fill(int fd, const QByteArray& bytes) {
    files::Outcome outcome = files::writeAll(fd, bytes.constData(), bytes.size());
    if (outcome.ok())
        outcome = files::syncFile(fd);
    const files::Outcome closed = files::closeFile(fd);
    return outcome.ok() ? closed : outcome;
}

QString named(const QString& path) {
    return words::nativePath(QFileInfo(path).absoluteFilePath());
}

bool sameFile(const QString& a, const QString& b) {
    const QString canonical = QFileInfo(b).canonicalFilePath();
#ifdef Q_OS_WIN
    return !canonical.isEmpty() && a.compare(canonical, Qt::CaseInsensitive) == 0;
#else
    return !canonical.isEmpty() && a == canonical;
#endif
}
} // namespace

QString reportFileProblem(const QString& path) {
    return wholeFileProblem(QStringLiteral("The report"), path);
}

QString writeReportFile(const QString& path, const QByteArray& bytes, const QStringList& ownFiles) {
    return writeWholeFile(QStringLiteral("The report"), path, bytes, ownFiles);
}

QString wholeFileProblem(const QString& noun, const QString& path) {
    const files::Target target = files::checkTarget(path);
    if (target.ok())
        return {};
    return QStringLiteral("%1 %2 cannot be written: %3")
        .arg(noun, named(path), ops::refusalText(target.refused, target.reason));
}

QString writeWholeFile(const QString& noun, const QString& path, const QByteArray& bytes,
                       const QStringList& ownFiles) {
    const auto problem = [&noun, &path](const QString& reason) {
        return QStringLiteral("%1 %2 could not be written: %3").arg(noun, named(path), reason);
    };
    // Looked at again: what is there may have changed during the run. A
    // rename would put the report in place of a device or a pipe; a link
    // leads to the file it replaces.
    const files::Target target = files::checkTarget(path);
    if (!target.ok())
        return problem(ops::refusalText(target.refused, target.reason));
    for (const QString& own : ownFiles) {
        if (!own.isEmpty() && sameFile(target.file, own))
            return problem(QStringLiteral("%1 is a file of records this run made")
                               .arg(words::nativePath(own)));
    }

    QString temporary;
    int fd = -1;
    files::Outcome created;
    const QString fileName = QFileInfo(target.file).fileName();
    for (int attempt = 0; attempt < 100; ++attempt) {
        temporary = files::temporaryBeside(target.folder, fileName);
        created = files::createNew(temporary, fd);
        if (!created.exists)
            break;
    }
    if (!created.ok())
        return problem(created.error);
    if (target.exists)
        files::copyAccess(fd, target.file);
    files::Outcome outcome = fill(fd, bytes);
    if (outcome.ok())
        outcome = files::renameReplacing(temporary, target.file);
    if (!outcome.ok()) {
        files::remove(temporary);
        return problem(outcome.error);
    }
    if (const files::Outcome synced = files::syncFolder(target.folder); !synced.ok())
        return problem(synced.error);
    return {};
}

} // namespace cli
