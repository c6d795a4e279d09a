#include "operator_dialogs.h"
#include "port_list.h"
#include "port_options.h"
#include "port_settings.h"
#include "quar_zt.h"
#include "signal_watcher.h"
#include "upload_folder.h"
#include "user_settings.h"
#include "write_signals.h"

#include <QApplication>
#include <QCommandLineParser>
#include <cstdio>
#include <optional>

namespace {

struct CommandLine {
    ports::PortTable ports;  // the devices given for this run
    std::optional<int> exit; // set when the program ends here
};

CommandLine parseCommandLine(int argc, char* argv[]) {
    // A core application only: --help and --version need no display.
    int coreArgc = argc;
    QCoreApplication core(coreArgc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("quar-zt"));
    QCoreApplication::setApplicationVersion(QStringLiteral(QUAR_ZT_VERSION));
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Sets up and reads out a ZT SERIES reader on a serial line.\n"
                       "Each port choice opens the device given here, else the one\n"
                       "remembered in %1,\n"
                       "else the first or second built-in port.")
            .arg(config::userSettings()->fileName()));
    // Not addHelpOption(): its --help-all lists Qt's options, which the
    // utility does not take.
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                  QStringLiteral("Displays this help."));
    parser.addOption(help);
    const QCommandLineOption version = parser.addVersionOption();
    ports::addPortOptions(parser);

    CommandLine line;
    if (!parser.parse(QCoreApplication::arguments())) {
        std::fprintf(stderr, "%s\n", qPrintable(parser.errorText()));
        line.exit = 2;
    } else if (!parser.positionalArguments().isEmpty()) {
        std::fprintf(stderr, "Unexpected argument '%s'.\n",
                     qPrintable(parser.positionalArguments().constFirst()));
        line.exit = 2;
    } else if (parser.isSet(help)) {
        std::printf("%s", qPrintable(parser.helpText()));
        line.exit = 0;
    } else if (parser.isSet(version)) {
        std::printf("%s %s\n", qPrintable(QCoreApplication::applicationName()),
                    qPrintable(QCoreApplication::applicationVersion()));
        line.exit = 0;
    } else {
        line.ports = ports::portOptions(parser);
    }
    return line;
}

} // namespace

int main(int argc, char* argv[]) {
    const CommandLine line = parseCommandLine(argc, argv);
    if (line.exit)
        return *line.exit;

    // Qt sees only the program name: every option is the utility's own.
    int qtArgc = argc > 0 ? 1 : 0;
    QApplication app(qtArgc, argv);
    const auto settings = config::userSettings();
    ports::PortChoices choices(ports::resolvePortTable(line.ports, *settings), settings.get(),
                               ports::systemPorts);
    ui::WidgetDialogs dialogs;
    ui::UploadFolder uploadFolder(config::userSettings());
    ui::QUAR_ZT window(std::move(choices), &QDateTime::currentDateTime, dialogs, uploadFolder);
    // A logout, Ctrl+C in the starting terminal or a kill ends the program as
    // closing the window does: the operation stops and the port is let go.
    const shutdown::SignalWatcher termination([&window](int) { window.close(); });
    // A file-size limit fails the upload's write with its reason instead of
    // killing the window.
    shutdown::ignoreWriteSignals();
    window.show();
    return app.exec();
}
