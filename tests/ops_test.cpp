// The operations core with no window at all: each operation over a
// pseudo-terminal against the simulated reader, for its result, the frames
// the reader received and what it reported, in order.

#include "collection.h"
#include "line_text.h"
#include "messages.h"
#include "operations.h"
#include "outcome_words.h"
#include "password_rule.h"
#include "reader_clock.h"
#include "reader_link.h"
#include "records_end.h"
#include "sim_reader.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <thread>

using namespace std::chrono_literals;
using ops::Status;

namespace {

class Recorder final : public words::WordedEvents {
public:
    QStringList log;
    bool confirmAnswer = true;

    QString device; // shown as DEV in the log
    bool linkOpenAtLastMessage = false;
    ops::Operations* core = nullptr; // stopped by a cancel

    void message(const QString& text, const QString& detail) override {
        QString shown = detail;
        if (!device.isEmpty())
            shown.replace(device, QStringLiteral("DEV"));
        log << QStringLiteral("message %1%2")
                   .arg(printable(text.toStdString()),
                        detail.isEmpty() ? QString() : QStringLiteral(" [%1]").arg(shown));
        linkOpenAtLastMessage = core && core->link().isOpen();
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
        if (n == cancelAfterRecords && core)
            core->stop();
    }
    int cancelAfterRecords = -1;
    void uploadEnded() override { log << "upload ended"; }
};

const char* const kId = "QUAR ZT SERIES  1 V2.10";
const char* const kNoFacilityId = "QUAR ZT SERIES  2 V2.10"; // type code 2: no password

QString said(const char* text) {
    return QStringLiteral("message ") + printable(text);
}

} // namespace

class OpsTest : public QObject {
    Q_OBJECT
private slots:
    void operation_data() {
        QTest::addColumn<QString>("operation");
        // plain, protected, silent, none, missing, no facility, protection silent
        QTest::addColumn<QString>("reader");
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
        // Identify's protection query is asked of every reader and shown,
        // NO for no answer; the opening's check skips a reader without a
        // password facility and takes no answer for unlocked.
        const QString noFacilityId = QStringLiteral("identified ") + kNoFacilityId;
        row("identify no facility", "identify", "no facility", Status::Done, "V\\r V\\r p\\r",
            {"identifying", "facility 0", noFacilityId, "facility 0", "protected 0"});
        row("identify protection unanswered", "identify", "protection silent", Status::Done,
            "V\\r V\\r p\\r", {"identifying", "facility 1", id, "facility 1", "protected 0"});
        row("set clock no facility", "set-clock", "no facility", Status::Done,
            "V\\r +2603051904091\\r t\\r",
            {"facility 0", "clock set 1", "clock 03/05/2026  19:04:09", "clock set 0"});
        row("set clock protection unanswered", "set-clock", "protection silent", Status::Done,
            "V\\r p\\r +2603051904091\\r t\\r",
            {"facility 1", "clock set 1", "clock 03/05/2026  19:04:09", "clock set 0"});
        // The query before a change is asked of every reader and shown nowhere.
        row("password no facility", "password", "no facility", Status::Done,
            "V\\r p\\r \\0$     12   \\r p\\r", {"facility 0", "password sent", "protected 1"});
        row("identify cancelled", "identify", "plain", Status::Cancelled, "", {"identifying"}, true,
            true);
        row("password", "password", "plain", Status::Done, "V\\r p\\r \\0$     12   \\r p\\r",
            {"facility 1", "password sent", "protected 1"});
        row("password not ascii", "password-utf8", "plain", Status::InvalidInput, "",
            {said(words::messages::passwordNotAscii)});
        row("password with DEL", "password-del", "plain", Status::InvalidInput, "",
            {said(words::messages::passwordNotAscii)});
        row("password of six characters", "password-long", "plain", Status::InvalidInput, "",
            {said(words::messages::passwordTooLong)});
        // No answer to the read-back: NO in the window, no change known to
        // be made where the front end asks for it to fail.
        row("password unanswered", "password", "mute protection", Status::Done,
            "V\\r p\\r \\0$     12   \\r p\\r", {"facility 1", "password sent", "protected 0"});
        row("password unanswered fails", "password-must-answer", "mute protection",
            Status::CommError, "V\\r p\\r \\0$     12   \\r p\\r",
            {"facility 1", "password sent", "protected 0",
             said(words::messages::commError) + " [Device: DEV]"});
        row("password typed again the same", "password-again", "plain", Status::Done,
            "V\\r p\\r \\0$     12   \\r p\\r", {"facility 1", "password sent", "protected 1"});
        row("password typed again otherwise", "password-again-13", "plain", Status::InvalidInput,
            "", {said(words::messages::passwordsDiffer)});
        row("password not typed again", "password-again-cancel", "plain", Status::Declined, "", {});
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
            {"confirm " + printable(words::messages::confirmDelete), "facility 1",
             said(words::messages::readerCleared)});
        row("clear declined", "clear", "plain", Status::Declined, "",
            {"confirm " + printable(words::messages::confirmDelete)}, false);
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
        if (reader == QLatin1String("no facility"))
            state.identification = kNoFacilityId;
        sim::SimReader sim(state);
        sim.setByteTime(0us);
        sim.setTurnaround(10ms);
        if (reader == QLatin1String("silent") || reader == QLatin1String("protection silent")) {
            sim::Fault silent;
            silent.noAnswer = true;
            sim.setFault(reader == QLatin1String("silent") ? "V" : "p", silent);
        }
        if (reader == QLatin1String("mute protection")) {
            sim::Fault mute;
            mute.noAnswer = true;
            sim.setFault("p", mute);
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
        Recorder events;
        events.device = port.value_or(QString());
        events.confirmAnswer = confirm;
        ops::Operations core(events, [] { return QDateTime(QDate(2026, 3, 5), QTime(19, 4)); });
        events.core = &core;
        if (cancel)
            core.stop();

        ops::Outcome result;
        if (operation == QLatin1String("identify"))
            result = core.identify(port);
        else if (operation == QLatin1String("password"))
            result = core.changePassword({port, QString(), QStringLiteral("12")});
        else if (operation == QLatin1String("password-utf8"))
            result = core.changePassword({port, QStringLiteral("é"), QString()});
        else if (operation == QLatin1String("password-long"))
            result = core.changePassword({port, QString(), QStringLiteral("123456")});
        else if (operation == QLatin1String("password-must-answer")) {
            ops::PasswordRequest request{port, QString(), QStringLiteral("12")};
            request.unansweredFails = true;
            result = core.changePassword(request);
        } else if (operation == QLatin1String("password-del"))
            result = core.changePassword({port, QString(), QStringLiteral("1\x7f")});
        else if (operation.startsWith(QLatin1String("password-again"))) {
            ops::PasswordRequest request{port, QString(), QStringLiteral("12")};
            request.nextAgain = [&operation]() -> std::optional<QString> {
                if (operation.endsWith(QLatin1String("cancel")))
                    return std::nullopt;
                // The same field as "12": spaces at the end change nothing.
                return operation.endsWith(QLatin1String("13")) ? QStringLiteral("13")
                                                               : QStringLiteral("12 ");
            };
            result = core.changePassword(request);
        } else if (operation == QLatin1String("clock"))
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
        QVERIFY(!core.link().isOpen());
        if (operation == QLatin1String("upload") && result.ok()) {
            QFile f(file);
            QVERIFY(f.open(QIODevice::ReadOnly));
            QCOMPARE(f.readAll(), QByteArray("A1            \r\r\nB22           \r\r\n"));
        }
    }

    // The rules every front end asks before it takes a value, and that the
    // operations apply again before any byte is sent.
    void passwordRule_data() {
        QTest::addColumn<QString>("password");
        QTest::addColumn<int>("problem");
        using P = ops::PasswordProblem;
        QTest::newRow("empty") << "" << int(P::None);
        QTest::newRow("five") << "a b~!" << int(P::None);
        QTest::newRow("six") << "123456" << int(P::TooLong);
        QTest::newRow("six, not printable too") << "12345\r" << int(P::TooLong);
        QTest::newRow("CR") << "1\r" << int(P::NotPrintable);
        QTest::newRow("DEL") << "1\x7f" << int(P::NotPrintable);
        QTest::newRow("Latin-1") << QStringLiteral("\u00e9") << int(P::NotPrintable);
    }
    void passwordRule() {
        QFETCH(QString, password);
        QFETCH(int, problem);
        QCOMPARE(int(ops::passwordProblem(password)), problem);
    }

    void samePassword_data() {
        QTest::addColumn<QString>("one");
        QTest::addColumn<QString>("other");
        QTest::addColumn<bool>("same");
        QTest::newRow("equal") << "12"
                               << "12" << true;
        QTest::newRow("spaces at the end") << "12"
                                           << "12   " << true;
        QTest::newRow("blank and none") << ""
                                        << "     " << true;
        QTest::newRow("other") << "12"
                               << "13" << false;
        QTest::newRow("space in front") << "12"
                                        << " 12" << false;
        // Never cut: past the field they are still two passwords.
        QTest::newRow("differ past five") << "123456"
                                          << "123457" << false;
    }
    void samePassword() {
        QFETCH(QString, one);
        QFETCH(QString, other);
        QFETCH(bool, same);
        QCOMPARE(ops::samePassword(one, other), same);
        QCOMPARE(ops::samePassword(other, one), same);
    }

    void recordsEndStatus_data() {
        QTest::addColumn<int>("end");
        QTest::addColumn<int>("status");
        using E = ops::RecordsEnd;
        QTest::newRow("complete") << int(E::Complete) << int(Status::Done);
        QTest::newRow("broken") << int(E::Broken) << int(Status::CommError);
        QTest::newRow("too long") << int(E::TooLong) << int(Status::CommError);
        QTest::newRow("file failed") << int(E::SinkFailed) << int(Status::FileError);
        QTest::newRow("count limit") << int(E::CountLimit) << int(Status::CountLimit);
    }
    void recordsEndStatus() {
        QFETCH(int, end);
        QFETCH(int, status);
        QCOMPARE(int(ops::statusOf(ops::RecordsEnd(end))), status);
    }

    void clockStatus_data() {
        QTest::addColumn<QByteArray>("reply"); // "none": no reading at all
        QTest::addColumn<int>("status");
        QTest::newRow("whole") << QByteArray("260305190409") << int(Status::Done);
        QTest::newRow("no such date") << QByteArray("260231190409") << int(Status::CommError);
        QTest::newRow("cut short") << QByteArray("2603051904") << int(Status::CommError);
        QTest::newRow("empty") << QByteArray() << int(Status::CommError);
        QTest::newRow("none") << QByteArray("none") << int(Status::CommError);
    }
    void clockStatus() {
        QFETCH(QByteArray, reply);
        QFETCH(int, status);
        const QDateTime pc(QDate(2026, 3, 5), QTime(19, 4));
        std::optional<ops::ReaderClock> clock;
        if (reply != "none")
            clock = ops::readerClock(reply, pc, 2026);
        QCOMPARE(int(ops::clockStatus(clock)), status);
    }

    // The reader says nothing to the password command, and its protection
    // reads YES after a change as after a wrong current password: a change
    // that keeps a reader protected is proved by unlocking it with the new
    // password and locking it again. Each row: the frames, how it ends, what
    // the reader then holds, and what the operator is told.
    void passwordProof_data() {
        QTest::addColumn<bool>("wasProtected"); // with 12345
        QTest::addColumn<QString>("current");
        QTest::addColumn<QString>("next");
        QTest::addColumn<QString>("fault");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("frames");
        QTest::addColumn<bool>("isProtected");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("message");

        const auto pw = [](const char* current, const char* next) {
            const auto field = [](const char* typed) {
                return (QString::fromLatin1(typed) + "     ").left(5);
            };
            return QStringLiteral(" \\0$%1%2\\r p\\r").arg(field(current), field(next));
        };
        const QString open = QStringLiteral("V\\r p\\r");
        const QString kept = QString::fromLatin1(words::messages::passwordKept);
        const QString unlocked = QString::fromLatin1(words::messages::notLockedAgain);
        const QString unknown = QString::fromLatin1(words::messages::passwordUnknown);
        const auto row = [](const char* name, bool wasProtected, const char* current,
                            const char* next, const char* fault, Status status,
                            const QString& frames, bool isProtected, const char* password,
                            const QString& message = {}) {
            QTest::newRow(name) << wasProtected << current << next << fault << int(status) << frames
                                << isProtected << password << message;
        };
        row("protect", false, "", "abc", "", Status::Done, open + pw("", "abc"), true, "abc  ");
        // An unprotected reader takes any current password: YES tells.
        row("protect, current mistyped", false, "oops", "abc", "", Status::Done,
            open + pw("oops", "abc"), true, "abc  ");
        row("change", true, "12345", "abc", "", Status::Done,
            open + pw("12345", "abc") + pw("abc", "") + pw("", "abc"), true, "abc  ");
        // The lock follows an unlock that did not open: without the reader's
        // own password it changes nothing.
        row("change, wrong current", true, "54321", "abc", "", Status::Protected,
            open + pw("54321", "abc") + pw("abc", "") + pw("", "abc"), true, "12345", kept);
        row("remove", true, "12345", "", "", Status::Done, open + pw("12345", ""), false, "     ");
        row("remove, wrong current", true, "54321", "", "", Status::Protected,
            open + pw("54321", ""), true, "12345", kept);
        row("remove, none there", false, "oops", "", "", Status::Done, open + pw("oops", ""), false,
            "     ");
        row("the reader's own again, wrong current", true, "x", "12345", "", Status::Done,
            open + pw("x", "12345") + pw("12345", "") + pw("", "12345"), true, "12345");
        // Not known to be unprotected: proved as a protected one.
        row("first query unanswered, wrong current", true, "54321", "abc", "p 1: none",
            Status::Protected, open + pw("54321", "abc") + pw("abc", "") + pw("", "abc"), true,
            "12345", kept);
        row("line lost after the unlock", true, "12345", "abc", "hang up at unlock",
            Status::CommError, open + pw("12345", "abc") + " \\0$abc       \\r", false, "     ",
            unlocked);
        row("lock reads NO", true, "12345", "abc", "p 4: 0", Status::CommError,
            open + pw("12345", "abc") + pw("abc", "") + pw("", "abc"), true, "abc  ", unlocked);

        // Answers that lie (queries numbered from the first, before the
        // change): one the exchange rules out is no outcome at all.
        row("NO after a change", true, "12345", "abc", "p 2: 0", Status::CommError,
            open + pw("12345", "abc"), true, "abc  ", unknown);
        row("NO after protecting", false, "", "abc", "p 2: 0", Status::CommError,
            open + pw("", "abc"), true, "abc  ", unknown);
        row("YES after removing none", false, "", "", "p 2: 1", Status::CommError,
            open + pw("", ""), false, "     ", unknown);
        row("unlock unanswered", true, "12345", "abc", "p 3: none", Status::CommError,
            open + pw("12345", "abc") + pw("abc", "") + pw("", "abc"), true, "abc  ", unknown);
        row("unlock unanswered, wrong current", true, "54321", "abc", "p 3: none",
            Status::CommError, open + pw("54321", "abc") + pw("abc", "") + pw("", "abc"), true,
            "12345", unknown);
        // Told apart from a kept password by nothing on the line; the lock
        // still leaves the reader protected.
        row("YES to an unlock that opened", true, "12345", "abc", "p 3: 1", Status::Protected,
            open + pw("12345", "abc") + pw("abc", "") + pw("", "abc"), true, "abc  ", kept);
    }
    void passwordProof() {
        QFETCH(bool, wasProtected);
        QFETCH(QString, current);
        QFETCH(QString, next);
        QFETCH(QString, fault);
        QFETCH(int, status);
        QFETCH(QString, frames);
        QFETCH(bool, isProtected);
        QFETCH(QString, password);
        QFETCH(QString, message);

        sim::ReaderState state;
        state.passwordProtected = wasProtected;
        if (wasProtected)
            state.password = "12345";
        sim::SimReader sim(state);
        sim.setByteTime(0us);
        sim.setTurnaround(10ms);
        // "p N: REPLY": the Nth protection query answered REPLY and a CR,
        // or nothing for "none".
        if (fault.startsWith(QLatin1String("p "))) {
            const QString reply = fault.section(QStringLiteral(": "), 1);
            sim::Fault lie;
            lie.noAnswer = reply == QLatin1String("none");
            lie.replace = reply.toStdString() + "\r";
            sim.setFault("p", lie, fault.mid(2, 1).toInt() - 1, 1);
        }
        if (fault == QLatin1String("hang up at unlock")) {
            sim::Fault gone;
            gone.hangUp = true;
            sim.setFault("$", gone, 1, 1);
        }
        Recorder events;
        events.device = QString::fromStdString(sim.portName());
        ops::Operations core(events, [] { return QDateTime::currentDateTime(); });
        const ops::Outcome result =
            core.changePassword({QString::fromStdString(sim.portName()), current, next});

        QCOMPARE(int(result.status), status);
        QTRY_COMPARE_WITH_TIMEOUT(framesOf(sim), frames, 10000);
        QCOMPARE(sim.state().passwordProtected, isProtected);
        QCOMPARE(QString::fromStdString(sim.state().password), password);
        const QStringList said = events.log.filter(QStringLiteral("message "));
        if (message.isEmpty())
            QVERIFY2(said.isEmpty(), qPrintable(said.join('|')));
        else
            QCOMPARE(said, QStringList{QStringLiteral("message ") +
                                       printable(message.toStdString()) + " [Device: DEV]"});
        QVERIFY(!core.link().isOpen());
    }

    // A stop while the proof has the reader unlocked waits for the lock:
    // the reader keeps its new password and the run ends as stopped, said
    // to nobody. A lock that does not read back is said all the same.
    void stopDuringProofLocksAgain_data() {
        QTest::addColumn<bool>("lockReadBack");
        QTest::addColumn<int>("status");
        QTest::addColumn<QStringList>("said");
        QTest::newRow("locked") << true << int(Status::Cancelled) << QStringList();
        QTest::newRow("lock reads NO")
            << false << int(Status::CommError)
            << QStringList{QStringLiteral("message %1 [Device: DEV]")
                               .arg(QString::fromLatin1(words::messages::notLockedAgain))};
    }
    void stopDuringProofLocksAgain() {
        QFETCH(bool, lockReadBack);
        QFETCH(int, status);
        QFETCH(QStringList, said);
        sim::ReaderState state;
        state.passwordProtected = true;
        state.password = "12345";
        sim::SimReader sim(state);
        sim.setByteTime(0us);
        sim.setTurnaround(10ms);
        if (!lockReadBack) {
            sim::Fault no;
            no.replace = "0\r";
            sim.setFault("p", no, 3, 1);
        }
        Recorder events;
        events.device = QString::fromStdString(sim.portName());
        ops::Operations core(events, [] { return QDateTime::currentDateTime(); });
        const std::string unlock("\0$abc       \r", 13);
        QTimer watch;
        QObject::connect(&watch, &QTimer::timeout, [&] {
            const std::vector<std::string> got = sim.commands();
            if (std::find(got.begin(), got.end(), unlock) != got.end()) {
                watch.stop();
                core.stop();
            }
        });
        watch.start(1);
        const ops::Outcome result =
            core.changePassword({QString::fromStdString(sim.portName()), QStringLiteral("12345"),
                                 QStringLiteral("abc")});
        QCOMPARE(int(result.status), status);
        QVERIFY(!watch.isActive());
        QTRY_VERIFY_WITH_TIMEOUT(sim.state().passwordProtected, 10000);
        QCOMPARE(sim.state().password, std::string("abc  "));
        QCOMPARE(events.log.filter(QStringLiteral("message ")), said);
        QVERIFY(!core.link().isOpen());
    }

    // The core's one stop switch, pulled from another thread while the proof
    // waits for the answer to its unlock: the lock still goes out and reads
    // back, and the change ends stopped, said to nobody.
    void stopFromAnotherThreadRelocks() {
        sim::ReaderState state;
        state.passwordProtected = true;
        state.password = "12345";
        sim::SimReader sim(state);
        sim.setByteTime(0us);
        sim.setTurnaround(10ms);
        // The third protection query is the unlock's read-back: answered a
        // little late, so that the stop finds its wait.
        sim::Fault late;
        late.gapBefore = 0;
        late.gap = 40ms;
        sim.setFault("p", late, 2, 1);
        Recorder events;
        events.device = QString::fromStdString(sim.portName());
        ops::Operations core(events, [] { return QDateTime::currentDateTime(); });

        std::thread stopper([&] {
            sim.waitFor([](const std::string& got) {
                int queries = 0;
                for (std::size_t at = got.find("p\r"); at != std::string::npos;
                     at = got.find("p\r", at + 1))
                    ++queries;
                return queries >= 3;
            });
            core.stop();
        });
        const ops::Outcome result =
            core.changePassword({QString::fromStdString(sim.portName()), QStringLiteral("12345"),
                                 QStringLiteral("abc")});
        stopper.join();

        QCOMPARE(int(result.status), int(Status::Cancelled));
        QVERIFY(core.stopRequested());
        QTRY_COMPARE_WITH_TIMEOUT(framesOf(sim),
                                  QStringLiteral("V\\r p\\r \\0$12345abc  \\r p\\r"
                                                 " \\0$abc       \\r p\\r \\0$     abc  \\r p\\r"),
                                  10000);
        QVERIFY(sim.state().passwordProtected);
        QCOMPARE(sim.state().password, std::string("abc  "));
        QCOMPARE(events.log.filter(QStringLiteral("message ")), QStringList());
        QVERIFY(!core.link().isOpen());
        // A stop stays pulled: the next operation ends before its first frame.
        QCOMPARE(int(core.identify(QString::fromStdString(sim.portName())).status),
                 int(Status::Cancelled));
    }

    // The facts an operation and a collection share are said alike of both.
    void readerFactsWordedAlike_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("tooLong");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("detail");
        const QString device =
            QStringLiteral("Device: /dev/serial/by-id/usb-made-up-if00-port0 (/dev/made-up-tty9)");
        QTest::newRow("cannot open")
            << int(Status::CannotOpen) << false
            << QString::fromLatin1(words::messages::cannotOpenPort)
            << QStringLiteral("Device: /dev/serial/by-id/usb-made-up-if00-port0 "
                              "(/dev/made-up-tty9)\nReason: No such file or directory");
        QTest::newRow("not connected")
            << int(Status::NotConnected) << false
            << QString::fromLatin1(words::messages::notConnected) << device;
        QTest::newRow("record too long")
            << int(Status::CommError) << true << QString::fromLatin1(words::messages::commError)
            << device + "\n" + QString::fromLatin1(words::messages::recordTooLong);
    }
    void readerFactsWordedAlike() {
        QFETCH(int, status);
        QFETCH(bool, tooLong);
        QFETCH(QString, text);
        QFETCH(QString, detail);
        ops::ReaderFacts facts;
        facts.status = Status(status);
        facts.step = status == int(Status::CommError) ? ops::Step::Upload : ops::Step::Open;
        facts.device = QStringLiteral("/dev/serial/by-id/usb-made-up-if00-port0");
        facts.opened = QStringLiteral("/dev/made-up-tty9");
        if (facts.status == Status::CannotOpen) {
            serial::OpenFailure failure;
            failure.kind = serial::OpenError::NotFound;
            failure.reason = QStringLiteral("No such file or directory");
            failure.path = facts.opened;
            facts.openFailure = failure;
        }
        if (tooLong)
            facts.recordsEnd = ops::RecordsEnd::TooLong;
        ops::Outcome outcome;
        static_cast<ops::ReaderFacts&>(outcome) = facts;
        outcome.operation = ops::Operation::Upload;
        ops::CollectResult collected;
        static_cast<ops::ReaderFacts&>(collected) = facts;
        for (const words::Said& said : {words::said(outcome), words::said(collected)}) {
            QCOMPARE(said.text, text);
            QCOMPARE(said.detail, detail);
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
                "Device: DEV"); // the reason is said once, in the message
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
        Recorder events;
        events.device = QString::fromStdString(sim.portName());
        if (failure == QLatin1String("cancelled"))
            events.cancelAfterRecords = 2;
        ops::Operations core(events, [] { return QDateTime(QDate(2026, 3, 5), QTime(19, 4)); });
        events.core = &core;
        ops::UploadRequest request{QString::fromStdString(sim.portName()), file};
        if (failure.endsWith(QLatin1String("sync fails")))
            request.sync = [](int) { return files::Outcome{QStringLiteral("Input/output error")}; };

        const ops::Outcome result = core.upload(request);
        QCOMPARE(int(result.status), status);
        QVERIFY(!core.link().isOpen());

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
