// quar-zt-cli ports as a process: every listed port carries its adapter's
// facts under the documented keys, for scripts, whatever the machine lists.
// What the facts say is ports_test's, against a made-up device tree.

#include "cli_process.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QSet>
#include <QTest>

class CliPortsTest : public QObject {
    Q_OBJECT
private slots:
    void factsKeys() {
        Cli cli;
        const CliRun run = cli.run({"ports", "--json"});
        QCOMPARE(run.exitCode, 0);
        const QJsonArray ports = jsonOf(run.out).value(QStringLiteral("ports")).toArray();
        const QSet<QString> keys{"device",  "node",           "identity",       "kind",
                                 "driver",  "vendorId",       "productId",      "serialNumber",
                                 "latency", "latencyTimerMs", "latencyProblem", "latencyFix"};
        const QSet<QString> states{"low", "high", "unreadable", "none"};
        for (const QJsonValue& v : ports) {
            const QJsonObject port = v.toObject();
            const QStringList had = port.keys();
            QCOMPARE(QSet<QString>(had.begin(), had.end()), keys);
            const QString latency = port.value(QStringLiteral("latency")).toString();
            QVERIFY2(states.contains(latency), qPrintable(latency));
            // A timer is a number exactly when it was read; a fix only for one too high.
            QCOMPARE(port.value(QStringLiteral("latencyTimerMs")).isDouble(),
                     latency == QLatin1String("low") || latency == QLatin1String("high"));
            QCOMPARE(port.value(QStringLiteral("latencyFix")).isString(),
                     latency == QLatin1String("high"));
            // A built-in port has no adapter to tell of.
            if (port.value(QStringLiteral("kind")).toString() == QLatin1String("built-in")) {
                QVERIFY(port.value(QStringLiteral("driver")).isNull());
                QCOMPARE(latency, QStringLiteral("none"));
            }
        }
    }
};

QTEST_GUILESS_MAIN(CliPortsTest)
#include "cli_ports_test.moc"
