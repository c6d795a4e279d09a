// The real window with COM1 wired to a simulated reader holding sample
// records and COM2 to a second, password-protected one.

#include "operator_dialogs.h"
#include "port_table.h"
#include "quar_zt.h"
#include "sim_reader.h"

#include <QApplication>
#include <string>

namespace {
sim::ReaderState sampleReader() {
    sim::ReaderState s;
    s.identification = "QUAR ZT SERIES  1 DEMO READER";
    for (int i = 1; i <= 25; ++i) {
        std::string number = std::to_string(1000 + i);
        s.records.push_back("ITEM" + number + " QTY " + std::to_string(i * 3));
    }
    return s;
}

sim::ReaderState protectedReader() {
    sim::ReaderState s;
    s.identification = "QUAR ZT SERIES  3 PROTECTED DEMO";
    s.passwordProtected = true;
    s.password = "12345";
    s.records = {"LOCKED RECORD"};
    return s;
}
} // namespace

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    sim::SimReader com1(sampleReader());
    sim::SimReader com2(protectedReader());
    ui::WidgetDialogs dialogs;
    ui::QUAR_ZT window(
        {QString::fromStdString(com1.portName()), QString::fromStdString(com2.portName())},
        &QDateTime::currentDateTime, dialogs);
    window.show();
    return app.exec();
}
