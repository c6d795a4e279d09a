// The operations core with no window at all: each operation over a
// pseudo-terminal against the simulated reader, for its result, the frames
// the reader received and what it reported, in order.

#include "line_text.h"
#include "messages.h"
#include "operations.h"
#include "reader_link.h"
#include "sim_reader.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace std::chrono_literals;
using ops::Status;

namespace {

class Recorder final : public ops::Events {
public:
    QStringList log;
    bool confirmAnswer = true;
    bool cancel = false;

    void message(const QString& text, const QString& detail) override {
        log << QStringLiteral("message %1%2")
                   .arg(printable(text.toStdString()), detail.isEmpty() ? "" : " +detail");
    }
    bool confirm(const QString& text) override {
        log << QStringLiteral("confirm %1").arg(printable(text.toStdString()));
        return confirmAnswer;
    }
    void identificationStarted() override { log << "identifying"; }
    void identified(const QByteArray& text) override { log << "identified " + text; }
    void passwordFacility(bool on) override { log << QStringLiteral("facility %1").arg(on); }
    void protectionStatus(bool on) override { log << QStringLiteral("protected %1").arg(on); }
    void passwordSent() override { log << "password sent"; }
    void clockSetRunning(bool on) override { log << QStringLiteral("clock set %1").arg(on); }
    void readerClock(const QByteArray& text) override { log << "clock " + text; }
    void uploadStarted() override { log << "upload started"; }
    void uploadProgress(int n) override { log << QStringLiteral("upload %1").arg(n); }
    void uploadEnded() override { log << "upload ended"; }
    bool cancelRequested() override { return cancel; }
};

const char* const kId = "QUAR ZT SERIES  1 V2.10";

QString said(const char* text) {
    return QStringLiteral("message ") + printable(text);
}

} // namespace

class OpsTest : public QObject {
    Q_OBJECT
private slots:
    void operation_data() {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QString>("reader"); // plain, protected, silent, none, missing
        QTest::addColumn<bool>("confirm");
        QTest::addColumn<bool>("cancel");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("frames");
        QTest::addColumn<QStringList>("log");

        const QString id = QStringLiteral("identified ") + kId;
        const auto row = [](const char* name, const char* op, const char* reader, Status status,
                            const char* frames, QStringList log, bool confirm = true,
                            bool cancel = false) {
            QTest::newRow(name) << op << reader << confirm << cancel << int(status) << frames
                                << log;
        };
        row("identify", "identify", "plain", Status::Done, "V\\r V\\r p\\r",
            {"identifying", "facility 1", id, "facility 1", "protected 0"});
        row("identify protected", "identify", "protected", Status::Done, "V\\r V\\r p\\r",
            {"identifying", "facility 1", id, "facility 1", "protected 1"});
        row("identify silent", "identify", "silent", Status::NotConnected, "V\\r",
            {"identifying", "facility 1", said(ops::messages::notConnected)});
        row("identify cancelled", "identify", "plain", Status::Cancelled, "", {"identifying"}, true,
            true);
        row("password", "password", "plain", Status::Done, "V\\r \\0$     12   \\r p\\r",
            {"facility 1", "password sent", "protected 1"});
        row("password not ascii", "password-utf8", "plain", Status::InvalidInput, "",
            {said(ops::messages::passwordNotAscii)});
        row("clock", "clock", "plain", Status::Done, "V\\r t\\r",
            {"facility 1", "clock 03/05/2026  19:04:09"});
        row("clock no port", "clock", "none", Status::NoPort, "",
            {said(ops::messages::selectPort)});
        row("set clock", "set-clock", "plain", Status::Done, "V\\r p\\r +2603051904091\\r t\\r",
            {"facility 1", "clock set 1", "clock 03/05/2026  19:04:09", "clock set 0"});
        row("set clock protected", "set-clock", "protected", Status::Protected, "V\\r p\\r",
            {"facility 1", said(ops::messages::passwordProtected)});
        row("params", "params", "plain", Status::Done, "V\\r p\\r \\0401\\r r00100\\r",
            {"confirm " + printable(ops::messages::confirmDelete), "facility 1",
             said(ops::messages::parametersSet)});
        row("params declined", "params", "plain", Status::Declined, "",
            {"confirm " + printable(ops::messages::confirmDelete)}, false);
        row("params bad length", "params-short", "plain", Status::InvalidInput, "",
            {said(ops::messages::recordLengthRange)});
        row("clear", "clear", "plain", Status::Done, "V\\r p\\r cl\\r",
            {"facility 1", said(ops::messages::readerCleared)});
        row("upload", "upload", "plain", Status::Done, "V\\r p\\r lr\\r l\\r l\\r l\\r",
            {"facility 1", "upload started", "upload 1", "upload 2", "upload ended",
             said(ops::messages::uploadComplete)});
        row("upload protected", "upload", "protected", Status::Protected, "V\\r p\\r",
            {"facility 1", said(ops::messages::passwordProtected)});
        row("upload missing device", "upload", "missing", Status::CannotOpen, "",
            {said(ops::messages::cannotOpenPort) + " +detail"});
    }

    void operation() {
        QFETCH(QString, operation);
        QFETCH(QString, reader);
        QFETCH(bool, confirm);
        QFETCH(bool, cancel);
        QFETCH(int, status);
        QFETCH(QString, frames);
        QFETCH(QStringList, log);

        sim::ReaderState state;
        state.identification = kId;
        state.records = {"A1", "B22"};
        if (reader == QLatin1String("protected")) {
            state.passwordProtected = true;
            state.password = "12345";
        }
        sim::SimReader sim(state);
        sim.setByteTime(0us);
        sim.setTurnaround(10ms);
        if (reader == QLatin1String("silent")) {
            sim::Fault silent;
            silent.noAnswer = true;
            sim.setFault("V", silent);
        }
        sim::Fault clock;
        clock.replace = "260305190409\r";
        sim.setFault("t", clock);

        ops::Port port = QString::fromStdString(sim.portName());
        if (reader == QLatin1String("none"))
            port = std::nullopt;
        if (reader == QLatin1String("missing"))
            port = QStringLiteral("/nonexistent/tty-reader");

        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("upload.txt"));
        serial::ReaderLink link;
        Recorder events;
        events.confirmAnswer = confirm;
        events.cancel = cancel;
        ops::Operations core(link, events, [] { return 2026; });

        ops::Result result;
        if (operation == QLatin1String("identify"))
            result = core.identify(port);
        else if (operation == QLatin1String("password"))
            result = core.changePassword({port, QString(), QStringLiteral("12")});
        else if (operation == QLatin1String("password-utf8"))
            result = core.changePassword({port, QStringLiteral("é"), QString()});
        else if (operation == QLatin1String("clock"))
            result = core.readClock(port);
        else if (operation == QLatin1String("set-clock"))
            result = core.setClock({port, [] { return QByteArray("03/05/2026  19:04:09"); }});
        else if (operation == QLatin1String("params"))
            result = core.setParameters({port, QStringLiteral("40"), true, QStringLiteral("100")});
        else if (operation == QLatin1String("params-short"))
            result = core.setParameters({port, QStringLiteral("3"), true, QString()});
        else if (operation == QLatin1String("clear"))
            result = core.clear(port);
        else if (operation == QLatin1String("upload"))
            result = core.upload({port, file});
        else
            QFAIL("unknown operation");

        QCOMPARE(int(result.status), status);
        QCOMPARE(events.log, log);
        QCOMPARE(framesOf(sim), frames);
        QVERIFY(!link.isOpen());
        if (result.status == Status::CannotOpen)
            QVERIFY(!result.detail.isEmpty());
        if (operation == QLatin1String("upload") && result.ok()) {
            QFile f(file);
            QVERIFY(f.open(QIODevice::ReadOnly));
            QCOMPARE(f.readAll(), QByteArray("A1            \r\r\nB22           \r\r\n"));
        }
    }
};

QTEST_GUILESS_MAIN(OpsTest)
#include "ops_test.moc"
