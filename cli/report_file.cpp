#include "report_file.h"

#include "file_ops.h"
#include "messages.h"

#include <QFileInfo>
#include <QRandomGenerator>

namespace cli {

namespace {
// ".last.json.k3j9x2.part", in the report's own folder: a rename never
// crosses file systems.
QString temporaryBeside(const QFileInfo& target) {
    static const char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    QString tag;
    for (int i = 0; i < 6; ++i)
        tag += QLatin1Char(kLetters[QRandomGenerator::global()->bounded(36)]);
    return target.absolutePath() +
           QStringLiteral("/.%1.%2.part").arg(target.fileName().left(200), tag);
}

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
        return QStringLiteral("The report %1 could not be written: %2").arg(file, reason);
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
        temporary = temporaryBeside(target);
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
