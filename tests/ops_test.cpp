// The operations core with no window at all: each operation over a
// pseudo-terminal against the simulated reader, for its result, the frames
// the reader received and what it reported, in order.

#include "line_text.h"
#include "messages.h"
#include "operations.h"
#include "outcome_words.h"
#include "reader_link.h"
#include "sim_reader.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace std::chrono_literals;
using ops::Status;

namespace {

class Recorder final : public words::WordedEvents {
public:
    QStringList log;
    bool confirmAnswer = true;

    QString device; // shown as DEV in the log
    bool linkOpenAtLastMessage = false;
    serial::ReaderLink* link = nullptr; // stopped by a cancel

    void message(const QString& text, const QString& detail) override {
        QString shown = detail;
        if (!device.isEmpty())
            shown.replace(device, QStringLiteral("DEV"));
        log << QStringLiteral("message %1%2")
                   .arg(printable(text.toStdString()),
                        detail.isEmpty() ? QString() : QStringLiteral(" [%1]").arg(shown));
        linkOpenAtLastMessage = link && link->isOpen();
    }
    using WordedEvents::confirm;
    bool confirm(const QString& text) override {
        log << QStringLiteral("confirm %1").arg(printable(text.toStdString()));
        return confirmAnswer;
    }
    void identificationStarted() override { log << "identifying"; }
    void identified(const ops::Identification& id) override { log << "identified " + id.text; }
    void passwordFacility(bool on) override { log << QStringLiteral("facility %1").arg(on); }
    void protectionStatus(bool on) override { log << QStringLiteral("protected %1").arg(on); }
    void passwordSent() override { log << "password sent"; }
    void clockSetRunning(bool on) override { log << QStringLiteral("clock set %1").arg(on); }
    void readerClock(const ops::ReaderClock& clock) override { log << "clock " + clock.shown; }
    void uploadStarted() override { log << "upload started"; }
    void uploadProgress(int n) override {
        log << QStringLiteral("upload %1").arg(n);
        if (n == cancelAfterRecords && link)
            link->abort();
    }
    int cancelAfterRecords = -1;
    void uploadEnded() override { log << "upload ended"; }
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
            {"identifying", "facility 1", said(words::messages::notConnected) + " [Device: DEV]"});
        row("identify cancelled", "identify", "plain", Status::Cancelled, "", {"identifying"}, true,
            true);
        row("password", "password", "plain", Status::Done, "V\\r \\0$     12   \\r p\\r",
            {"facility 1", "password sent", "protected 1"});
        row("password not ascii", "password-utf8", "plain", Status::InvalidInput, "",
            {said(words::messages::passwordNotAscii)});
        row("clock", "clock", "plain", Status::Done, "V\\r t\\r",
            {"facility 1", "clock 03/05/2026  19:04:09"});
        row("clock no port", "clock", "none", Status::NoPort, "",
            {said(words::messages::selectPort)});
        row("set clock", "set-clock", "plain", Status::Done, "V\\r p\\r +2603051904091\\r t\\r",
            {"facility 1", "clock set 1", "clock 03/05/2026  19:04:09", "clock set 0"});
        row("set clock protected", "set-clock", "protected", Status::Protected, "V\\r p\\r",
            {"facility 1", said(words::messages::passwordProtected) + " [Device: DEV]"});
        row("params", "params", "plain", Status::Done, "V\\r p\\r \\0401\\r r00100\\r",
            {"confirm " + printable(words::messages::confirmDelete), "facility 1",
             said(words::messages::parametersSet)});
        row("params declined", "params", "plain", Status::Declined, "",
            {"confirm " + printable(words::messages::confirmDelete)}, false);
        row("params bad length", "params-short", "plain", Status::InvalidInput, "",
            {said(words::messages::recordLengthRange)});
        row("clear", "clear", "plain", Status::Done, "V\\r p\\r cl\\r",
            {"facility 1", said(words::messages::readerCleared)});
        row("upload", "upload", "plain", Status::Done, "V\\r p\\r lr\\r l\\r l\\r l\\r",
            {"facility 1", "upload started", "upload 1", "upload 2", "upload ended",
             said(words::messages::uploadComplete)});
        row("upload protected", "upload", "protected", Status::Protected, "V\\r p\\r",
            {"facility 1", said(words::messages::passwordProtected) + " [Device: DEV]"});
        row("upload missing device", "upload", "missing", Status::CannotOpen, "",
            {said(words::messages::cannotOpenPort) +
             " [Device: DEV\nReason: No such file or directory]"});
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
        events.device = port.value_or(QString());
        events.confirmAnswer = confirm;
        events.link = &link;
        if (cancel)
            link.abort();
        ops::Operations core(link, events,
                             [] { return QDateTime(QDate(2026, 3, 5), QTime(19, 4)); });

        ops::Outcome result;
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
        // The last frame may still be on its way to the reader.
        QTRY_COMPARE_WITH_TIMEOUT(framesOf(sim), frames, 10000);
        QVERIFY(!link.isOpen());
        if (operation == QLatin1String("upload") && result.ok()) {
            QFile f(file);
            QVERIFY(f.open(QIODevice::ReadOnly));
            QCOMPARE(f.readAll(), QByteArray("A1            \r\r\nB22           \r\r\n"));
        }
    }

    // An upload that fails leaves a file that was there exactly as it was,
    // and keeps every record received: under the name asked for when nothing
    // was there, else beside it under a name the result and message give.
    void uploadKeepsRecords_data() {
        QTest::addColumn<QString>("failure");
        QTest::addColumn<bool>("previous"); // a file from an earlier upload is there
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("detail"); // PARTIAL: the kept file; FILE: the target

        const QString comm = QString::fromLatin1(words::messages::commError);
        const QString kept =
            QStringLiteral("The records received are in PARTIAL; FILE is unchanged.");
        for (const bool previous : {false, true}) {
            const auto row = [&](const char* failure, Status status, const QString& message,
                                 const QString& detail) {
                QTest::addRow("%s%s", failure, previous ? ", earlier file" : "")
                    << failure << previous << int(status) << message
                    << (previous
                            ? detail
                            : QString(detail).remove(QStringLiteral("\n") + kept).remove(kept));
            };
            row("none", Status::Done, QString::fromLatin1(words::messages::uploadComplete), {});
            row("reply cut short", Status::CommError, comm, "Device: DEV\n" + kept);
            row("reply cut short, sync fails", Status::CommError, comm,
                "Device: DEV\n" + kept +
                    "\nThe upload file FILE could not be written: " + "Input/output error");
            row("line lost", Status::CommError, comm, "Device: DEV\n" + kept);
            row("reply too long", Status::CommError, comm,
                "Device: DEV\n" + QString::fromLatin1(words::messages::recordTooLong) + "\n" +
                    kept);
            row("cancelled", Status::Cancelled, {}, kept);
            row("sync fails", Status::FileError,
                previous ? QString::fromLatin1(words::messages::uploadFileFailedKept)
                               .arg("FILE", "Input/output error", "PARTIAL")
                         : QString::fromLatin1(words::messages::uploadFileFailed)
                               .arg("FILE", "Input/output error"),
                "Input/output error");
        }
    }
    void uploadKeepsRecords() {
        QFETCH(QString, failure);
        QFETCH(bool, previous);
        QFETCH(int, status);
        QFETCH(QString, message);
        QFETCH(QString, detail);

        sim::ReaderState state;
        state.identification = kId;
        state.records = {"A1", "B22", "C333", "D"};
        sim::SimReader sim(state);
        sim.setByteTime(0us);
        sim.setTurnaround(5ms);
        sim::Fault third; // what becomes of the third record's reply
        if (failure.startsWith(QLatin1String("reply cut short"))) {
            third.replace = "C3";
        } else if (failure == QLatin1String("line lost")) {
            third.hangUp = true;
        } else if (failure == QLatin1String("reply too long")) {
            third.replace = std::string(501, 'x') + "\r";
        }
        if (third.replace || third.hangUp)
            sim.setFault("l", third, 2, 1);

        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("upload.txt"));
        const QByteArray earlier = "yesterday's records\r\r\n";
        if (previous) {
            QFile f(file);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(earlier);
        }
        serial::ReaderLink link;
        Recorder events;
        events.device = QString::fromStdString(sim.portName());
        events.link = &link;
        if (failure == QLatin1String("cancelled"))
            events.cancelAfterRecords = 2;
        ops::Operations core(link, events,
                             [] { return QDateTime(QDate(2026, 3, 5), QTime(19, 4)); });
        ops::UploadRequest request{QString::fromStdString(sim.portName()), file};
        if (failure.endsWith(QLatin1String("sync fails")))
            request.sync = [](int) { return files::Outcome{QStringLiteral("Input/output error")}; };

        const ops::Outcome result = core.upload(request);
        QCOMPARE(int(result.status), status);
        QVERIFY(!link.isOpen());

        // A failing sync is met at the end, with every record received.
        const bool all = failure == QLatin1String("none") || failure == QLatin1String("sync fails");
        const QByteArray received = all ? QByteArray("A1            \r\r\nB22           \r\r\n"
                                                     "C333          \r\r\nD             \r\r\n")
                                        : QByteArray("A1            \r\r\nB22           \r\r\n");
        const QString partial = file + QStringLiteral(".partial");
        const bool keptBeside = previous && failure != QLatin1String("none");
        QCOMPARE(result.file.kept, keptBeside ? partial : QString());
        QCOMPARE(result.records, all ? 4 : 2);
        const auto bytesOf = [](const QString& path) {
            QFile f(path);
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
        };
        QCOMPARE(bytesOf(file), keptBeside ? earlier : received);
        if (keptBeside)
            QCOMPARE(bytesOf(partial), received);
        // Nothing else is left in the folder: no temporary file.
        QStringList expected{QStringLiteral("upload.txt")};
        if (keptBeside)
            expected << QStringLiteral("upload.txt.partial");
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), expected);

        QString shownDetail = detail;
        shownDetail.replace(QStringLiteral("PARTIAL"), partial)
            .replace(QStringLiteral("FILE"), file);
        QCOMPARE(words::said(result).detail,
                 shownDetail.replace(QStringLiteral("DEV"), events.device));
        const QStringList said = events.log.filter(QStringLiteral("message "));
        if (message.isEmpty()) {
            QVERIFY2(said.isEmpty(), qPrintable(said.join('|')));
        } else {
            QString text = message;
            text.replace(QStringLiteral("PARTIAL"), partial).replace(QStringLiteral("FILE"), file);
            QCOMPARE(said.size(), 1);
            QVERIFY2(said.first().startsWith("message " + printable(text.toStdString())),
                     qPrintable(said.first()));
        }
        // The progress is taken down whichever way the upload ended.
        QCOMPARE(events.log.count(QStringLiteral("upload started")),
                 events.log.count(QStringLiteral("upload ended")));
    }
};

QTEST_GUILESS_MAIN(OpsTest)
#include "ops_test.moc"
