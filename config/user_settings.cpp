#include "user_settings.h"

#include "settings_keys.h"

#include <QDir>

namespace config {

std::unique_ptr<QSettings> userSettings(const QString& program) {
    return std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope,
                                       QStringLiteral("quar-zt"), program);
}

QString uploadFolder(const QSettings& settings) {
    return settings.value(QLatin1String(keys::uploadFolder)).toString();
}

void rememberUploadFolder(QSettings& settings, const QString& folder) {
    settings.setValue(QLatin1String(keys::uploadFolder), QDir::toNativeSeparators(folder));
}

} // namespace config
