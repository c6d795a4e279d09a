#include "upload_folder.h"

#include "messages.h"
#include "operator_dialogs.h"
#include "upload_target.h"
#include "user_settings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace ui {

namespace {
bool isFolder(const QString& path) {
    return !path.isEmpty() && QFileInfo(path).isDir();
}
} // namespace

UploadFolder::UploadFolder(std::unique_ptr<QSettings> settings)
    : m_settings(std::move(settings)), m_folder(config::uploadFolder(*m_settings)) {}

QString UploadFolder::start() const {
    if (isFolder(m_folder))
        return m_folder;
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    return isFolder(documents) ? documents : QDir::homePath();
}

void UploadFolder::remember(const QString& folder) {
    m_folder = folder;
    if (m_settings)
        config::rememberUploadFolder(*m_settings, folder);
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
        const ops::UploadTarget target = ops::checkUploadTarget(*chosen);
        if (target.ok()) {
            folder.remember(where);
            return chosen;
        }
        const QString text = target.folderRefused
                                 ? QString::fromLatin1(words::messages::uploadFolderRefused)
                                       .arg(QDir::toNativeSeparators(where), target.refusal)
                                 : QString::fromLatin1(words::messages::uploadFileNotCreated)
                                       .arg(QDir::toNativeSeparators(*chosen), target.refusal);
        dialogs.message(parent, text, QString());
    }
}

} // namespace ui
