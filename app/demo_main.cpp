// The real window with COM1 wired to a simulated reader holding sample
// records and COM2 to a second, password-protected one.

#include "command_line.h"
#include "demo_ports.h"
#include "demo_readers.h"
#include "operator_dialogs.h"
#include "quar_zt.h"
#include "signal_watcher.h"
#include "sim_reader.h"
#include "upload_folder.h"
#include "user_settings.h"

#include <QApplication>

int main(int argc, char* argv[]) {
    const app::CommandLine line = app::parseCommandLine(
        argc, argv,
        {.name = QStringLiteral("quar-zt-demo"),
         .version = QStringLiteral(QUAR_ZT_VERSION),
         .description =
             [] {
                 return QStringLiteral(
                     "Opens the QUAR ZT window on two simulated readers, for trying it\n"
                     "without hardware: Comm Port 1 holds sample records, Comm Port 2 is\n"
                     "password-protected (its password is 12345). It opens none of the\n"
                     "machine's serial devices.");
             },
         .portOptions = false});
    if (line.exit)
        return *line.exit;

    int qtArgc = argc > 0 ? 1 : 0;
    QApplication app(qtArgc, argv);
    sim::SimReader com1(demo::sampleReader());
    sim::SimReader com2(demo::protectedReader());
    // Every start wires both choices to the simulated readers again; a device
    // chosen in the menu is kept in a file of the demo's own, never in the
    // utility's.
    const auto settings = config::userSettings(QStringLiteral("quar-zt-demo"));
    ui::WidgetDialogs dialogs;
    ui::UploadFolder uploadFolder(config::userSettings(QStringLiteral("quar-zt-demo")));
    ui::QUAR_ZT window(demo::portChoices(com1, com2, settings.get()), &QDateTime::currentDateTime,
                       dialogs, uploadFolder);
    window.setWindowTitle(QString::fromLatin1(demo::windowTitle));
    const termination::SignalWatcher termination([&window](int) { window.close(); });
    window.show();
    return app.exec();
}
