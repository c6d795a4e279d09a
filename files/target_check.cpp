#include "target_check.h"

#include "file_ops.h"

#include <QDir>
#include <QFileInfo>

#include <cerrno>

namespace files {

namespace {
// The folder as the system sees it (links followed) where it exists.
QString realFolder(const QString& folder) {
    const QString canonical = QFileInfo(folder).canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(folder) : canonical;
}

// The file the records replace: a link's target, so the link stays a link.
QString resolvedFile(const QString& path) {
    const QFileInfo info(path);
    const QString canonical = info.canonicalFilePath();
    if (!canonical.isEmpty())
        return canonical;
    QString file = info.absoluteFilePath();
    if (info.isSymLink()) // a link to nothing yet: the file it names
        file = QFileInfo(info.absolutePath(), info.symLinkTarget()).absoluteFilePath();
    const QFileInfo resolved(file);
    return realFolder(resolved.absolutePath()) + QLatin1Char('/') + resolved.fileName();
}

// What is at the file now: nothing, a plain file, or why it cannot be used.
void checkFile(Target& target, const Entry& entry) {
    target.exists = entry.kind != Entry::Kind::Missing;
    if (!entry.error.isEmpty()) {
        target.refused = Refusal::File;
        target.reason = entry.error;
    } else if (entry.kind == Entry::Kind::Other) {
        target.refused = Refusal::NotRegular;
    }
}
} // namespace

Target checkTarget(const QString& path) {
    Target target;
    target.path = path;
    if (path.isEmpty()) {
        target.refused = Refusal::File;
        target.reason = reason(ENOENT);
        return target;
    }
    target.file = resolvedFile(path);
    const QFileInfo file(target.file);
    target.folder = file.absolutePath();
    // A device, pipe or folder at the name is refused as that, whatever its
    // folder allows: a device's folder is seldom writable but by root.
    const Entry entry = entryAt(target.file);
    if (entry.kind == Entry::Kind::Other) {
        checkFile(target, entry);
        return target;
    }
    target.reason = folderRefusal(target.folder);
    if (!target.reason.isEmpty()) {
        target.refused = Refusal::Folder;
        return target;
    }
    if (nameTooLong(target.folder, file.fileName())) {
        target.refused = Refusal::File;
        target.reason = reason(ENAMETOOLONG);
        return target;
    }
    checkFile(target, entry);
    return target;
}

Target checkFreeName(const QString& path) {
    Target target;
    target.path = path;
    const QFileInfo given(path);
    if (path.isEmpty() || given.fileName().isEmpty()) {
        target.refused = Refusal::File;
        target.reason = reason(ENOENT);
        return target;
    }
    target.folder = realFolder(given.absolutePath());
    target.file = target.folder + QLatin1Char('/') + given.fileName();
    target.exists = given.exists() || given.isSymLink();
    target.reason = folderRefusal(target.folder);
    if (!target.reason.isEmpty()) {
        target.refused = Refusal::Folder;
        return target;
    }
    if (nameTooLong(target.folder, given.fileName())) {
        target.refused = Refusal::File;
        target.reason = reason(ENAMETOOLONG);
        return target;
    }
#ifdef Q_OS_WIN
    // CON, COM1 ... name a device in every folder, never a file.
    if (entryAt(target.file).kind == Entry::Kind::Other && !QFileInfo(target.file).isDir())
        target.refused = Refusal::NotRegular;
#endif
    return target;
}

} // namespace files
