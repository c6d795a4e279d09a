// The real window with COM1 wired to a simulated reader holding sample
// records and COM2 to a second, password-protected one.

#include "demo_readers.h"
#include "operator_dialogs.h"
#include "port_table.h"
#include "quar_zt.h"
#include "sim_reader.h"
#include "upload_folder.h"
#include "user_settings.h"

#include <QApplication>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    sim::SimReader com1(demo::sampleReader());
    sim::SimReader com2(demo::protectedReader());
    ui::WidgetDialogs dialogs;
    ui::UploadFolder uploadFolder(config::userSettings(QStringLiteral("quar-zt-demo")));
    ui::QUAR_ZT window(
        {QString::fromStdString(com1.portName()), QString::fromStdString(com2.portName())},
        &QDateTime::currentDateTime, dialogs, uploadFolder);
    window.show();
    return app.exec();
}
