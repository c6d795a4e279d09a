#include "port_probe.h"

#include "outcome_words.h"
#include "port_list.h"
#include "printable.h"
#include "probe.h"
#include "reader_runner.h"
#include "reader_targets.h"
#include "tracing.h"

#include <QDateTime>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>

namespace cli {

namespace {

struct Candidate {
    QString device;   // what is opened: the stable name where there is one
    QString identity; // what the system says of the port
};

QList<Candidate> candidates(const ProbeOptions& inv) {
    QList<Candidate> list;
    if (!inv.byIdRoot.isEmpty()) {
        for (const ReaderTarget& t : adaptersIn(inv.byIdRoot, inv.includeBuiltIn))
            list << Candidate{t.device, QString()};
        return list;
    }
    const QString byId = ports::defaultByIdRoot();
    for (const ports::PortDescription& p : ports::ordered(ports::systemPorts())) {
        if (!p.usb() && !inv.includeBuiltIn)
            continue;
        const QString stable = ports::stableName(p.device, byId);
        list << Candidate{stable.isEmpty() ? p.device : stable, ports::identity(p)};
    }
    return list;
}

QString shown(const ops::Outcome& f) {
    switch (f.status) {
    case ops::Status::Done:
        return QStringLiteral("reader: %1").arg(printable(f.identification->text));
    case ops::Status::NotConnected:
        return QStringLiteral("no reader answered");
    case ops::Status::CommError: // an answer begun and not finished
        return QStringLiteral("a reader began to answer and did not finish");
    case ops::Status::Cancelled:
        return QStringLiteral("stopped");
    default:
        break;
    }
    if (f.openFailure && !f.openFailure->reason.isEmpty())
        return QStringLiteral("cannot open: %1").arg(f.openFailure->reason);
    return QStringLiteral("cannot open");
}

} // namespace

Ending probePorts(const ProbeOptions& inv, Report& report, Output& output,
                  std::function<void()>& onStop, trace::Tracing* tracing) {
    const QList<Candidate> list = candidates(inv);
    std::vector<ops::Outcome> found(size_t(list.size()));
    fleet::ReaderGroup readers(int(list.size()), [tracing, &list](int i) {
        return tracing ? tracing->forPort(list[i].device) : nullptr;
    });
    onStop = [&readers] { readers.stop(); };
    readers.run([&](int i, serial::ReaderLink& link, ops::Events& events) {
        found[size_t(i)] = ops::probe(link, events, list[i].device);
    });
    onStop = [] {};
    QJsonArray ports;
    bool stopped = false;
    for (int i = 0; i < list.size(); ++i) {
        const ops::Outcome& f = found[size_t(i)];
        stopped = stopped || f.status == ops::Status::Cancelled;
        ports.append(QJsonObject{
            {QStringLiteral("device"), words::nativePath(list[i].device)},
            {QStringLiteral("identity"), list[i].identity},
            {QStringLiteral("reader"), f.status == ops::Status::Done},
            {QStringLiteral("identification"),
             f.identification ? QJsonValue(QString::fromLatin1(f.identification->text))
                              : QJsonValue()},
            {QStringLiteral("status"), QString::fromLatin1(ops::statusName(f.status))},
            {QStringLiteral("detail"),
             f.openFailure ? words::openFailureDetail(list[i].device, *f.openFailure) : QString()},
        });
        if (!inv.json) {
            QStringList parts{shownName(list[i].device)};
            if (!list[i].identity.isEmpty())
                parts << list[i].identity;
            parts << shown(f);
            output.out(parts.join(QStringLiteral("  ")) + QLatin1Char('\n'));
        }
    }
    // A built-in or virtual port is left out unless asked for, and on
    // Windows it is often the only one: say how to ask.
    if (!inv.json && list.isEmpty())
        output.err(inv.includeBuiltIn
                       ? QStringLiteral("quar-zt-cli: no serial port to probe\n")
                       : QStringLiteral("quar-zt-cli: no USB adapter to probe; "
                                        "--include-built-in probes the built-in ports too\n"));
    report.set(QStringLiteral("ports"), ports);
    return {stopped ? ops::Status::Cancelled : ops::Status::Done};
}

} // namespace cli
