#include "user_settings.h"

namespace config {

std::unique_ptr<QSettings> userSettings(const QString& program) {
    return std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope,
                                       QStringLiteral("quar-zt"), program);
}

} // namespace config
