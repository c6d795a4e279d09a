#include "report_file.h"

#include "file_name.h"
#include "file_ops.h"
#include "messages.h"
#include "platform_words.h"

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
} // namespace

QString writeReportFile(const QString& path, const QByteArray& bytes) {
    const QFileInfo target(path);
    const QString file = target.absoluteFilePath();
    const auto problem = [&file](const QString& reason) {
        return QStringLiteral("The report %1 could not be written: %2")
            .arg(words::nativePath(file), reason);
    };
    // A rename would put the report in place of a device or a pipe.
    const files::Entry there = files::entryAt(file);
    if (!there.error.isEmpty())
        return problem(there.error);
    if (there.kind == files::Entry::Kind::Other)
        return problem(QString::fromLatin1(words::messages::notRegularFile));

    QString temporary;
    int fd = -1;
    files::Outcome created;
    for (int attempt = 0; attempt < 100; ++attempt) {
        temporary = files::temporaryBeside(target.absolutePath(), target.fileName());
        created = files::createNew(temporary, fd);
        if (!created.exists)
            break;
    }
    if (!created.ok())
        return problem(created.error);
    if (there.kind == files::Entry::Kind::PlainFile)
        files::copyAccess(fd, file);
    files::Outcome outcome = fill(fd, bytes);
    if (outcome.ok())
        outcome = files::renameReplacing(temporary, file);
    if (!outcome.ok()) {
        files::remove(temporary);
        return problem(outcome.error);
    }
    if (const files::Outcome synced = files::syncFolder(target.absolutePath()); !synced.ok())
        return problem(synced.error);
    return {};
}

} // namespace cli
