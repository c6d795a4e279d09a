#include "operator_dialogs.h"
#include "port_table.h"
#include "quar_zt.h"
#include "signal_watcher.h"
#include "upload_folder.h"
#include "user_settings.h"

#include <QApplication>

int main(int argc, char* argv[]) {
    // The utility takes no arguments: Qt sees only the program name.
    int qtArgc = argc > 0 ? 1 : 0;
    QApplication app(qtArgc, argv);
    ui::WidgetDialogs dialogs;
    ui::UploadFolder uploadFolder(config::userSettings());
    ui::QUAR_ZT window(serial::defaultPortTable(), &QDateTime::currentDateTime, dialogs,
                       uploadFolder);
    // A logout, Ctrl+C in the starting terminal or a kill ends the program as
    // closing the window does: the operation stops and the port is let go.
    const shutdown::SignalWatcher termination([&window](int) { window.close(); });
    window.show();
    return app.exec();
}
