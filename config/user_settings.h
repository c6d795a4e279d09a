#pragma once

// The per-user settings file: INI format, in the platform's configuration
// location (on Linux $XDG_CONFIG_HOME/quar-zt/quar-zt.ini, by default
// ~/.config/quar-zt/quar-zt.ini). Tests point it elsewhere with
// QStandardPaths::setTestModeEnabled or a temporary XDG_CONFIG_HOME.

#include <QSettings>
#include <QString>
#include <memory>

namespace config {

// program: the file's name without ".ini"; the demo keeps a file of its own
// so that its simulated devices never land in the real utility's settings.
std::unique_ptr<QSettings> userSettings(const QString& program = QStringLiteral("quar-zt"));

// Where the window's file dialog for an upload starts; empty until one was
// chosen.
QString uploadFolder(const QSettings& settings);
void rememberUploadFolder(QSettings& settings, const QString& folder);

} // namespace config
