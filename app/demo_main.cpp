// The real window with COM1 wired to a simulated reader holding sample
// records and COM2 to a second, password-protected one. The readers run in
// the process, on lines of their own at 9600 baud: no pseudo-terminal and
// no serial device, on any system.

#include "command_line.h"
#include "command_log.h"
#include "demo_ports.h"
#include "demo_readers.h"
#include "desktop_identity.h"
#include "in_process_port.h"
#include "operator_dialogs.h"
#include "quar_zt.h"
#include "signal_watcher.h"
#include "sim_reader.h"
#include "upload_folder.h"
#include "user_settings.h"

#include <QApplication>
#include <QTimer>

#include <cstdio>
#include <memory>
#include <optional>
#include <vector>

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
         .portOptions = false,
         .logOption = true});
    if (line.exit)
        return *line.exit;

    int qtArgc = argc > 0 ? 1 : 0;
    QApplication app(qtArgc, argv);
    ui::setDesktopIdentity();
    std::vector<sim::InProcessPort::Wire> wires;
    std::vector<std::unique_ptr<sim::SimReader>> readers;
    for (const auto& [name, state] :
         {std::pair{"SIM1", demo::sampleReader()}, std::pair{"SIM2", demo::protectedReader()}}) {
        auto wire = std::make_shared<sim::InProcessLine>();
        readers.push_back(std::make_unique<sim::SimReader>(state, wire, name));
        wires.push_back({QString::fromLatin1(name), std::move(wire)});
    }

    // The readers record every byte for the tests' sake; a log takes it off
    // as it goes, else it is forgotten now and then.
    std::optional<simtool::CommandLog> log;
    if (line.logFile) {
        log.emplace(*line.logFile);
        if (!log->isOpen()) {
            std::fprintf(stderr, "quar-zt-demo: cannot write the log %s: %s\n",
                         qPrintable(*line.logFile), qPrintable(log->errorString()));
            return 1;
        }
        log->follow(readers, QStringList{wires[0].device, wires[1].device});
    }
    QTimer forget;
    simtool::keepTracesShort(forget, readers, log);

    // Every start wires both choices to the simulated readers again; a device
    // chosen in the menu is kept in a file of the demo's own, never in the
    // utility's.
    const auto settings = config::userSettings(QStringLiteral("quar-zt-demo"));
    ui::WidgetDialogs dialogs;
    ui::UploadFolder uploadFolder(config::userSettings(QStringLiteral("quar-zt-demo")));
    ui::QUAR_ZT window(
        demo::portChoices(*readers[0], *readers[1], settings.get()),
        [] { return QDateTime::currentDateTime(); }, dialogs, uploadFolder, nullptr,
        std::make_unique<sim::InProcessPort>(std::move(wires)));
    window.setWindowTitle(QString::fromLatin1(demo::windowTitle));
    if (line.tracing)
        window.traceTo(line.tracing->link());
    const termination::SignalWatcher termination([&window](int) { window.close(); });
    window.show();
    return app.exec();
}
