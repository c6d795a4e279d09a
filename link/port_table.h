#pragma once

#include <QString>

namespace serial {

// Which device each of the window's two port choices opens. The shipped
// utility always uses defaultPortTable(); tests and the demo hand the window
// a table that points at pseudo-terminals.
struct PortTable {
    QString com1;
    QString com2;

    // Device for port number 1 or 2; empty for any other number.
    QString deviceFor(int portNumber) const;
};

PortTable defaultPortTable();

} // namespace serial
