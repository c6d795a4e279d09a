#include "port_listing.h"

#include "adapter_facts.h"
#include "device_settings.h"
#include "platform_words.h"
#include "port_entries.h"
#include "port_list.h"
#include "port_settings.h"
#include "printable.h"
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

QJsonValue hexOrNull(const std::optional<quint16>& id) {
    return id ? QJsonValue(QStringLiteral("%1").arg(*id, 4, 16, QLatin1Char('0'))) : QJsonValue();
}

QJsonValue textOrNull(const QString& text) {
    return text.isEmpty() ? QJsonValue() : QJsonValue(text);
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
        // From the system's records of the device: the port stays closed.
        // A built-in port has no adapter to tell of.
        const ports::AdapterFacts facts =
            e.kind == ports::PortEntry::Kind::Adapter
                ? ports::adapterFacts(e.node.isEmpty() ? e.device : e.node)
                : ports::AdapterFacts{};
        if (!json) {
            const QString more = ports::factsText(facts, e.identity);
            // The names and serial numbers are the devices' own: shown, never obeyed.
            output.out(withoutControls(e.text() +
                                       (more.isEmpty() ? QString() : QStringLiteral("  ") + more)) +
                       QLatin1Char('\n'));
        }
        list.append(QJsonObject{
            {QStringLiteral("device"), e.device},
            {QStringLiteral("node"), e.node.isEmpty() ? QJsonValue() : QJsonValue(e.node)},
            {QStringLiteral("identity"), e.identity},
            {QStringLiteral("kind"), kindName(e.kind)},
            {QStringLiteral("driver"), textOrNull(facts.driver)},
            {QStringLiteral("vendorId"), hexOrNull(facts.vendorId)},
            {QStringLiteral("productId"), hexOrNull(facts.productId)},
            {QStringLiteral("serialNumber"), textOrNull(facts.serialNumber)},
            {QStringLiteral("latency"), ports::latencyState(facts)},
            {QStringLiteral("latencyTimerMs"), facts.latency == ports::AdapterFacts::Latency::Known
                                                   ? QJsonValue(facts.latencyMs)
                                                   : QJsonValue()},
            {QStringLiteral("latencyProblem"), textOrNull(facts.latencyProblem)},
            {QStringLiteral("latencyFix"), textOrNull(ports::latencyFix(facts))},
        });
    }
    report.set(QStringLiteral("ports"), list);
    return {};
}

} // namespace cli
