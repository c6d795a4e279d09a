#pragma once

// The devices the per-user settings file remembers: one for each port
// choice, and one for each reader named in [readers] (settings_keys.h).

#include <QSettings>
#include <QString>
#include <QStringList>

namespace config {

// Empty when nothing is remembered for the port choice (1 or 2).
QString rememberedDevice(const QSettings& settings, int port);
// Written through at once, so a second copy started now sees it too.
void rememberDevice(QSettings& settings, int port, const QString& device);

// The device of the reader called name in [readers]; empty for none.
QString readerDevice(const QSettings& settings, const QString& name);
// Every name in [readers] that has a device, as --reader takes it.
QStringList readerNames(const QSettings& settings);

// Why the settings file cannot say which device port 1 or 2 opens, or empty
// when it can: the file is a folder, cannot be read, is not UTF-8 text or
// no INI file, or the port's value is anything but one text (a list, a
// byte array). No file,
// no key or a blank value is no problem: the default applies. A run that
// falls back to the built-in port instead would send its commands to
// whatever hangs there.
QString settingsProblem(const QSettings& settings, int port);
// The same for the reader called name in [readers].
QString readerProblem(const QSettings& settings, const QString& name);

} // namespace config
