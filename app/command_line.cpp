#include "command_line.h"

#include "port_options.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <cstdio>

namespace app {

namespace {
std::shared_ptr<trace::Tracing> openTrace(const QString& file, const Program& program,
                                          std::optional<int>& exit) {
    QString why;
    const QString name = program.name;
    std::shared_ptr<trace::Tracing> tracing = trace::Tracing::open(
        file, QStringLiteral("%1 %2").arg(program.name, program.version),
        [name](const QString& text) {
            std::fprintf(stderr, "%s: %s\n", qPrintable(name), qPrintable(text));
        },
        why);
    if (!tracing) {
        std::fprintf(stderr, "%s: cannot use the trace %s: %s\n", qPrintable(program.name),
                     qPrintable(QDir::toNativeSeparators(file)), qPrintable(why));
        exit = 2;
    }
    return tracing;
}
} // namespace

CommandLine parseCommandLine(int argc, char* argv[], const Program& program) {
    // A core application only: --help and --version need no display.
    int coreArgc = argc;
    QCoreApplication core(coreArgc, argv);
    QCoreApplication::setApplicationName(program.name);
    QCoreApplication::setApplicationVersion(program.version);
    QCommandLineParser parser;
    if (program.description)
        parser.setApplicationDescription(program.description());
    // Not addHelpOption(): its --help-all lists Qt's options, which the
    // programs do not take.
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                  QStringLiteral("Displays this help."));
    parser.addOption(help);
    const QCommandLineOption version = parser.addVersionOption();
    if (program.portOptions)
        ports::addPortOptions(parser);
    const QCommandLineOption log(
        QStringLiteral("log"),
        QStringLiteral("Writes every command the simulated readers receive into <FILE>, one a "
                       "line, as it comes."),
        QStringLiteral("FILE"));
    if (program.logOption)
        parser.addOption(log);
    const QCommandLineOption traceOption(
        QStringLiteral("trace"),
        QStringLiteral("Writes every byte to and from the reader, with its time, into <FILE> "
                       "(private; appended to; never through a link), passwords masked: for "
                       "support."),
        QStringLiteral("FILE"));
    parser.addOption(traceOption);

    CommandLine line;
    if (!parser.parse(QCoreApplication::arguments())) {
        std::fprintf(stderr, "%s\n", qPrintable(parser.errorText()));
        line.exit = 2;
    } else if (!parser.positionalArguments().isEmpty()) {
        std::fprintf(stderr, "Unexpected argument '%s'.\n",
                     qPrintable(parser.positionalArguments().constFirst()));
        line.exit = 2;
    } else if (parser.isSet(help)) {
        std::printf("%s", qPrintable(ports::helpText(parser)));
        line.exit = 0;
    } else if (parser.isSet(version)) {
        std::printf("%s %s\n", qPrintable(QCoreApplication::applicationName()),
                    qPrintable(QCoreApplication::applicationVersion()));
        line.exit = 0;
    } else {
        if (program.portOptions)
            line.ports = ports::portOptions(parser);
        if (program.logOption && parser.isSet(log))
            line.logFile = parser.value(log);
        if (parser.isSet(traceOption))
            line.tracing = openTrace(parser.value(traceOption), program, line.exit);
    }
    return line;
}

} // namespace app
