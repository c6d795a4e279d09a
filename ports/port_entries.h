#pragma once

// What a port choice can be set to, as data: the lines of the window's menu
// and of a command-line listing, and the text that says what a choice opens.

#include "port_list.h"

#include <QList>
#include <QString>

namespace ports {

struct PortEntry {
    enum class Kind {
        Adapter,      // a USB serial adapter the system lists
        BuiltIn,      // a port the system lists without a USB identity
        Unlisted,     // the current device, present but not listed (a pseudo-terminal)
        NotConnected, // the current device, which is not there now
    };
    Kind kind = Kind::BuiltIn;
    QString device;   // what choosing it maps and remembers: the stable name where one exists
    QString node;     // the listed device node, when that is not `device`
    QString identity; // see identity(); empty when nothing is known
    bool current = false;

    // One line: "/dev/ttyUSB0  (/dev/serial/by-id/usb-...)  FT232R USB UART, serial
    // A12345" or "/dev/ttyUSB1  (not connected)".
    QString text() const;
};

// The listed ports in order (ordered()), then the current device if it is
// none of them. Adapters are offered by their stable name under byIdRoot
// where one exists, so that a choice survives moving the adapter to another
// socket.
QList<PortEntry> portEntries(const QList<PortDescription>& present, const QString& current,
                             const QString& byIdRoot);

// The tooltip of a choice mapped to device: "Opens /dev/ttyUSB0: FT232R USB
// UART, serial A12345"; "Opens /dev/ttyUSB1: not connected".
QString opensText(const QString& device, const QList<PortDescription>& present);

} // namespace ports
