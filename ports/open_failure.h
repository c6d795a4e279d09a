#pragma once

// What the operator is told besides "unable to open communications port":
// which device it was, the system's reason, and what to do for the two
// causes that have a known fix.

#include <QSerialPort>
#include <QString>

namespace ports {

enum class OpenFailure {
    Other,
    PermissionDenied, // the account may not open the device
    InUse,            // another program holds it
};

// Qt reports both a refused permission and a port held elsewhere as a
// PermissionError; the device's access rights tell them apart.
OpenFailure classifyOpenFailure(QSerialPort::SerialPortError error, const QString& node);

// Lines of plain text. device: the choice's device as mapped; node: what was
// opened, when that differs (a stable name's target); reason: the system's
// words.
QString openFailureDetail(const QString& device, const QString& node, const QString& reason,
                          OpenFailure failure);

// The same from what the serial port reported (ReaderLink::openError() and
// openErrorCode()), classified as above.
QString openFailureDetail(const QString& device, const QString& node, const QString& reason,
                          QSerialPort::SerialPortError error);

} // namespace ports
