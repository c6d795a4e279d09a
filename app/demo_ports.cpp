#include "demo_ports.h"

namespace demo {

namespace {
ports::PortDescription simulated(const sim::SimReader& reader, const char* what) {
    ports::PortDescription d;
    d.device = QString::fromStdString(reader.portName());
    d.description = QStringLiteral("Simulated reader, %1").arg(QLatin1String(what));
    return d;
}
} // namespace

ports::PortChoices portChoices(const sim::SimReader& com1, const sim::SimReader& com2,
                               QSettings* store) {
    const auto lister = [&com1, &com2] {
        return QList<ports::PortDescription>{simulated(com1, "sample records"),
                                             simulated(com2, "password-protected")};
    };
    const QStringList devices = {QString::fromStdString(com1.portName()),
                                 QString::fromStdString(com2.portName())};
    const auto onlySimulated = [devices](const QString& device) {
        if (devices.contains(device))
            return QString();
        return QStringLiteral("the demo opens only its simulated readers, %1 and %2")
            .arg(devices[0], devices[1]);
    };
    return ports::PortChoices({devices[0], devices[1]}, store, lister, QString(), onlySimulated);
}

} // namespace demo
