#include "port_listing.h"

#include "device_settings.h"
#include "platform_words.h"
#include "port_entries.h"
#include "port_list.h"
#include "port_settings.h"
#include "user_settings.h"

#include <QJsonArray>
#include <QJsonObject>

namespace cli {

namespace {
QString kindName(ports::PortEntry::Kind kind) {
    switch (kind) {
    case ports::PortEntry::Kind::Adapter:
        return QStringLiteral("adapter");
    case ports::PortEntry::Kind::BuiltIn:
        return QStringLiteral("built-in");
    case ports::PortEntry::Kind::Unlisted:
        return QStringLiteral("unlisted");
    case ports::PortEntry::Kind::NotConnected:
        return QStringLiteral("not-connected");
    }
    return {};
}
} // namespace

ChosenPort resolvePort(const SharedOptions& invocation) {
    if (invocation.device)
        return {*invocation.device, std::nullopt};
    if (invocation.com) {
        // As the window maps its choices: the remembered device, else the default.
        const auto settings = config::userSettings();
        if (const QString problem = config::settingsProblem(*settings, *invocation.com);
            !problem.isEmpty()) {
            return {std::nullopt,
                    Refusal{invocation.command, invocation.json,
                            QStringLiteral("cannot use the settings file %1 for --com %2: %3")
                                .arg(words::nativePath(settings->fileName()),
                                     QString::number(*invocation.com), problem)}};
        }
        return {ports::resolvePortTable({}, *settings).deviceFor(*invocation.com), std::nullopt};
    }
    return {};
}

Ending listPorts(bool json, Report& report, Output& output) {
    QJsonArray list;
    const QList<ports::PortEntry> entries =
        ports::portEntries(ports::systemPorts(), QString(), ports::defaultByIdRoot());
    for (const ports::PortEntry& e : entries) {
        if (!json)
            output.out(e.text() + QLatin1Char('\n'));
        list.append(QJsonObject{
            {QStringLiteral("device"), e.device},
            {QStringLiteral("node"), e.node.isEmpty() ? QJsonValue() : QJsonValue(e.node)},
            {QStringLiteral("identity"), e.identity},
            {QStringLiteral("kind"), kindName(e.kind)},
        });
    }
    report.set(QStringLiteral("ports"), list);
    return {};
}

} // namespace cli
