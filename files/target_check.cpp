#include "target_check.h"

#include "file_ops.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>

#ifndef Q_OS_WIN
#include <sys/stat.h>
#include <unistd.h>
#endif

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

#ifndef Q_OS_WIN
// What is at the file now: nothing, a plain file, or why it cannot be used.
// stat only: a device or a pipe is never opened to be refused.
void checkFile(Target& target) {
    const QByteArray native = QFile::encodeName(target.file);
    struct stat st {};
    if (::stat(native.constData(), &st) != 0) {
        target.exists = false;
        if (errno != ENOENT) {
            target.refused = Refusal::File;
            target.reason = reason(errno);
        }
        return;
    }
    target.exists = true;
    if (!S_ISREG(st.st_mode))
        target.refused = Refusal::NotRegular;
}

bool nameTooLong(const QString& folder, const QString& name) {
    const long most = ::pathconf(QFile::encodeName(folder).constData(), _PC_NAME_MAX);
    return most > 0 && QFile::encodeName(name).size() > most;
}
#else
// CON, NUL, COM1 ... name devices in every folder, with any extension.
bool isDeviceName(const QString& file) {
    const QString base = QFileInfo(file).completeBaseName().toUpper();
    static const QStringList fixed{QStringLiteral("CON"), QStringLiteral("PRN"),
                                   QStringLiteral("AUX"), QStringLiteral("NUL")};
    if (fixed.contains(base))
        return true;
    return base.size() == 4 &&
           (base.startsWith(QLatin1String("COM")) || base.startsWith(QLatin1String("LPT"))) &&
           base[3] >= QLatin1Char('1') && base[3] <= QLatin1Char('9');
}

void checkFile(Target& target) {
    if (isDeviceName(target.file)) {
        target.exists = true;
        target.refused = Refusal::NotRegular;
        return;
    }
    const QFileInfo info(target.file);
    target.exists = info.exists();
    if (target.exists && !info.isFile())
        target.refused = Refusal::NotRegular;
}

bool nameTooLong(const QString&, const QString& name) {
    return name.size() > 255;
}
#endif
} // namespace

QString folderRefusal(const QString& folder) {
#ifdef Q_OS_WIN
    const QFileInfo info(folder);
    if (!info.exists())
        return reason(ENOENT);
    if (!info.isDir())
        return reason(ENOTDIR);
    if (!info.isWritable())
        return reason(EACCES);
#else
    const QByteArray path = QFile::encodeName(folder);
    struct stat st {};
    if (::stat(path.constData(), &st) != 0)
        return reason(errno);
    if (!S_ISDIR(st.st_mode))
        return reason(ENOTDIR);
    // The kernel's own answer, which also knows read-only file systems.
    if (::access(path.constData(), W_OK | X_OK) != 0)
        return reason(errno);
#endif
    return {};
}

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
    checkFile(target);
    return target;
}

} // namespace files
