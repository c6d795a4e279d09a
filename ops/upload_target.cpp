#include "upload_target.h"

#include "file_ops.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>

#ifndef Q_OS_WIN
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace ops {

namespace {
// The reason given for an upload file that is a named pipe, a device or a
// folder, as the system would give one.
QString notRegularFile() {
    return QStringLiteral("not a regular file");
}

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
QString fileRefusal(const QString& file, bool& exists) {
    const QByteArray native = QFile::encodeName(file);
    struct stat st {};
    if (::stat(native.constData(), &st) != 0) {
        exists = false;
        return errno == ENOENT ? QString() : files::reason(errno);
    }
    exists = true;
    return S_ISREG(st.st_mode) ? QString() : notRegularFile();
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

QString fileRefusal(const QString& file, bool& exists) {
    if (isDeviceName(file)) {
        exists = true;
        return notRegularFile();
    }
    const QFileInfo info(file);
    exists = info.exists();
    return !exists || info.isFile() ? QString() : notRegularFile();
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
        return files::reason(ENOENT);
    if (!info.isDir())
        return files::reason(ENOTDIR);
    if (!info.isWritable())
        return files::reason(EACCES);
#else
    const QByteArray path = QFile::encodeName(folder);
    struct stat st {};
    if (::stat(path.constData(), &st) != 0)
        return files::reason(errno);
    if (!S_ISDIR(st.st_mode))
        return files::reason(ENOTDIR);
    // The kernel's own answer, which also knows read-only file systems.
    if (::access(path.constData(), W_OK | X_OK) != 0)
        return files::reason(errno);
#endif
    return {};
}

UploadTarget checkUploadTarget(const QString& path) {
    UploadTarget target;
    target.path = path;
    if (path.isEmpty()) {
        target.refusal = files::reason(ENOENT);
        return target;
    }
    target.file = resolvedFile(path);
    const QFileInfo file(target.file);
    target.folder = file.absolutePath();
    target.refusal = folderRefusal(target.folder);
    if (!target.refusal.isEmpty()) {
        target.folderRefused = true;
        return target;
    }
    if (nameTooLong(target.folder, file.fileName())) {
        target.refusal = files::reason(ENAMETOOLONG);
        return target;
    }
    target.refusal = fileRefusal(target.file, target.exists);
    return target;
}

} // namespace ops
