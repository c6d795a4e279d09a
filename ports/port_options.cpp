#include "port_options.h"

#include "platform_words.h"

#include <QCoreApplication>

namespace ports {

namespace {
QString optionName(int port) {
    return QStringLiteral("com%1").arg(port);
}
} // namespace

void addPortOptions(QCommandLineParser& parser) {
    for (int port : {1, 2}) {
        parser.addOption(QCommandLineOption(optionName(port), words::portOptionHelp(port),
                                            QStringLiteral("DEVICE")));
    }
}

PortTable portOptions(const QCommandLineParser& parser) {
    PortTable table;
    for (int port : {1, 2}) {
        if (parser.isSet(optionName(port)))
            table.setDevice(port, parser.value(optionName(port)).trimmed());
    }
    return table;
}

QString helpText(const QCommandLineParser& parser) {
    QString text = parser.helpText();
    const QString startedAs = QStringLiteral("Usage: ") + QCoreApplication::arguments().value(0);
    if (text.startsWith(startedAs))
        text.replace(0, startedAs.size(),
                     QStringLiteral("Usage: ") + QCoreApplication::applicationName());
    return text;
}

} // namespace ports
