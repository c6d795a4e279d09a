#include "command_line.h"
#include "desktop_identity.h"
#include "operator_dialogs.h"
#include "platform_words.h"
#include "port_list.h"
#include "port_settings.h"
#include "quar_zt.h"
#include "signal_watcher.h"
#include "upload_folder.h"
#include "user_settings.h"
#include "write_signals.h"

#include <QApplication>

int main(int argc, char* argv[]) {
    const app::CommandLine line = app::parseCommandLine(
        argc, argv,
        {.name = QStringLiteral("quar-zt"),
         .version = QStringLiteral(QUAR_ZT_VERSION),
         .description =
             [] {
                 return QStringLiteral(
                            "Sets up and reads out a ZT SERIES reader on a serial line.\n"
                            "Each port choice opens the device given here, else the one\n"
                            "remembered in %1,\n"
                            "else the first or second built-in port.")
                     .arg(words::nativePath(config::userSettings()->fileName()));
             },
         .portOptions = true});
    if (line.exit)
        return *line.exit;

    // Qt sees only the program name: every option is the utility's own.
    int qtArgc = argc > 0 ? 1 : 0;
    QApplication app(qtArgc, argv);
    ui::setDesktopIdentity();
    const auto settings = config::userSettings();
    ports::PortChoices choices(ports::resolvePortTable(line.ports, *settings), settings.get(),
                               ports::systemPorts);
    ui::WidgetDialogs dialogs;
    ui::UploadFolder uploadFolder(config::userSettings());
    ui::QUAR_ZT window(
        std::move(choices), [] { return QDateTime::currentDateTime(); }, dialogs, uploadFolder);
    if (line.tracing)
        window.traceTo(line.tracing->link());
    // A logout, Ctrl+C in the starting terminal or a kill ends the program as
    // closing the window does: the operation stops and the port is let go.
    const termination::SignalWatcher termination([&window](int) { window.close(); });
    // A file-size limit fails the upload's write with its reason instead of
    // killing the window.
    termination::ignoreWriteSignals();
    window.show();
    return app.exec();
}
