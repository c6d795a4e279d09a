// The real window with COM1 wired to a simulated reader holding sample
// records and COM2 to a second, password-protected one.

#include "demo_readers.h"
#include "operator_dialogs.h"
#include "port_list.h"
#include "quar_zt.h"
#include "signal_watcher.h"
#include "sim_reader.h"
#include "upload_folder.h"
#include "user_settings.h"

#include <QApplication>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    sim::SimReader com1(demo::sampleReader());
    sim::SimReader com2(demo::protectedReader());
    // Every start wires both choices to the simulated readers again; a device
    // chosen in the menu is kept in a file of the demo's own, never in the
    // utility's.
    const auto settings = config::userSettings(QStringLiteral("quar-zt-demo"));
    ports::PortChoices choices(
        {QString::fromStdString(com1.portName()), QString::fromStdString(com2.portName())},
        settings.get(), ports::systemPorts);
    ui::WidgetDialogs dialogs;
    ui::UploadFolder uploadFolder(config::userSettings(QStringLiteral("quar-zt-demo")));
    ui::QUAR_ZT window(std::move(choices), &QDateTime::currentDateTime, dialogs, uploadFolder);
    window.setWindowTitle(QString::fromLatin1(demo::windowTitle));
    const shutdown::SignalWatcher termination([&window](int) { window.close(); });
    window.show();
    return app.exec();
}
