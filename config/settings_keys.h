#pragma once

// Every key of the settings file, named once:
//
//   [ports]
//   com1=/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A12345-if00-port0
//   com2=/dev/ttyUSB1
//   [readers]
//   dock1=/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_B67890-if00-port0
//   [upload]
//   folder=/home/me/readers

#include <QString>

namespace config::keys {

// The device a port choice (1 or 2) opens.
inline QString port(int choice) {
    return QStringLiteral("ports/com%1").arg(choice);
}

// The device of a reader named for quar-zt-cli --reader.
inline QString reader(const QString& name) {
    return QStringLiteral("readers/") + name;
}

// Where the window's file dialog for an upload starts.
inline constexpr char uploadFolder[] = "upload/folder";

} // namespace config::keys
