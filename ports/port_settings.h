#pragma once

// The remembered devices in the per-user settings file, and the order in
// which a run picks each choice's device:
//
//   [ports]
//   com1=/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A12345-if00-port0
//   com2=/dev/ttyUSB1

#include "port_table.h"

#include <QSettings>
#include <QString>

namespace ports {

// "ports/com1" or "ports/com2".
QString settingsKey(int port);

// Empty when nothing is remembered for the port.
QString rememberedDevice(const QSettings& settings, int port);

// Why the settings file cannot say which device port 1 or 2 opens, or empty
// when it can: the file is a folder, cannot be read, is not UTF-8 text or
// no INI file, or the port's value is anything but one text (a list, a
// byte array). No file,
// no key or a blank value is no problem: the default applies. A run that
// falls back to the built-in port instead would send its commands to
// whatever hangs there.
QString settingsProblem(const QSettings& settings, int port);
// The same for any key that names one device ("readers/dock1").
QString settingsProblem(const QSettings& settings, const QString& key);
// Written through at once, so a second copy started now sees it too.
void rememberDevice(QSettings& settings, int port, const QString& device);

// For each choice: the device given on the command line (options; empty
// where none was given), else the remembered one, else the default.
PortTable resolvePortTable(const PortTable& options, const QSettings& settings,
                           const PortTable& defaults = defaultPortTable());

} // namespace ports
