#include "upload_folder.h"

#include "messages.h"
#include "operator_dialogs.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <cerrno>
#include <cstring>

#ifndef Q_OS_WIN
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace ui {

namespace {
constexpr char kKey[] = "upload/folder";

QString systemReason(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

bool isFolder(const QString& path) {
    return !path.isEmpty() && QFileInfo(path).isDir();
}
} // namespace

UploadFolder::UploadFolder(std::unique_ptr<QSettings> settings)
    : m_settings(std::move(settings)), m_folder(m_settings->value(QLatin1String(kKey)).toString()) {
}

QString UploadFolder::start() const {
    if (isFolder(m_folder))
        return m_folder;
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    return isFolder(documents) ? documents : QDir::homePath();
}

void UploadFolder::remember(const QString& folder) {
    m_folder = folder;
    if (m_settings)
        m_settings->setValue(QLatin1String(kKey), folder);
}

QString folderRefusal(const QString& folder) {
#ifdef Q_OS_WIN
    const QFileInfo info(folder);
    if (!info.exists())
        return systemReason(ENOENT);
    if (!info.isDir())
        return systemReason(ENOTDIR);
    if (!info.isWritable())
        return systemReason(EACCES);
#else
    const QByteArray path = QFile::encodeName(folder);
    struct stat st {};
    if (::stat(path.constData(), &st) != 0)
        return systemReason(errno);
    if (!S_ISDIR(st.st_mode))
        return systemReason(ENOTDIR);
    // The kernel's own answer, which also knows read-only file systems.
    if (::access(path.constData(), W_OK | X_OK) != 0)
        return systemReason(errno);
#endif
    return {};
}

std::optional<QString> chooseUploadFile(OperatorDialogs& dialogs, QWidget* parent,
                                        UploadFolder& folder) {
    SaveRequest request;
    request.folder = folder.start();
    while (true) {
        const std::optional<QString> chosen = dialogs.saveFile(parent, request);
        if (!chosen)
            return std::nullopt;
        const QString where = QFileInfo(*chosen).absolutePath();
        const QString refusal = folderRefusal(where);
        if (refusal.isEmpty()) {
            folder.remember(where);
            return chosen;
        }
        dialogs.message(parent,
                        QString::fromLatin1(ops::messages::uploadFolderRefused)
                            .arg(QDir::toNativeSeparators(where), refusal),
                        QString());
    }
}

} // namespace ui
