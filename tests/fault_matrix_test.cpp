// Every operation against every way the reader, the cable or the port can
// fail. Each row checks what the operator is told, what went on the line, and
// that the port is free afterwards.

#include "messages.h"
#include "window_fixture.h"

#include <QElapsedTimer>
#include <QFile>
#include <QSerialPort>
#include <QTemporaryDir>
#include <QTest>

using namespace std::chrono_literals;

namespace {
enum class Op { Identify, Password, ReadClock, SetClock, Parameters, Clear, Upload };
const char* const kOpNames[] = {"identify",   "password", "read clock", "set clock",
                                "parameters", "clear",    "upload"};

enum class Setup { Reader, AbsentPort, PortHeld };

// A fault is a way to set up the reader before the operation runs.
struct Fault {
    const char* name;
    std::function<void(sim::SimReader&)> apply;
    Setup setup = Setup::Reader;
};

const std::vector<std::string> kAnswering = {"V", "p", "t", "l"};
const std::vector<std::string> kAll = {"V", "p", "t", "+", "\\", "r", "cl", "lr", "l", "$"};

// Applies f to every command but the first identify, which lets the opening
// checks pass so the fault meets the operation's own exchanges.
void afterIdentify(sim::SimReader& r, const sim::Fault& f, const std::vector<std::string>& names) {
    for (const std::string& n : names)
        r.setFault(n, f, n == "V" ? 1 : 0);
}

sim::Fault cutTo(std::size_t n) {
    sim::Fault f;
    f.cutAfter = n;
    return f;
}

std::vector<Fault> faults() {
    sim::Fault silent;
    silent.noAnswer = true;
    sim::Fault gap;
    gap.gapBefore = 2;
    gap.gap = 400ms;
    sim::Fault garbage;
    garbage.replace = "\x01\xfe#@!\x7f\r";
    sim::Fault oddBytes;
    oddBytes.replace = std::string("\0\nA\xff\x80", 5) + "\r";
    sim::Fault extra;
    extra.extra = "JUNK\r";
    sim::Fault stale;
    stale.extra = "STALE";
    sim::Fault gone;
    gone.hangUp = true;
    return {
        {"no answer", [=](sim::SimReader& r) { r.setFault("V", silent); }},
        {"silent after identify", [=](sim::SimReader& r) { afterIdentify(r, silent, kAnswering); }},
        {"partial 1", [](sim::SimReader& r) { afterIdentify(r, cutTo(1), kAnswering); }},
        {"partial 2", [](sim::SimReader& r) { afterIdentify(r, cutTo(2), kAnswering); }},
        {"partial 3", [](sim::SimReader& r) { afterIdentify(r, cutTo(3), kAnswering); }},
        {"gap mid-reply", [=](sim::SimReader& r) { afterIdentify(r, gap, kAnswering); }},
        {"garbage",
         [=](sim::SimReader& r) {
             for (const char* n : {"V", "p", "t"})
                 r.setFault(n, garbage);
             r.setFault("l", garbage, 0, 2);
         }},
        {"NUL LF high bytes",
         [=](sim::SimReader& r) {
             for (const char* n : {"V", "p", "t"})
                 r.setFault(n, oddBytes);
             r.setFault("l", oddBytes, 0, 2);
         }},
        {"extra after CR",
         [=](sim::SimReader& r) {
             for (const std::string& n : kAnswering)
                 r.setFault(n, extra);
         }},
        {"stale before commands",
         [=](sim::SimReader& r) {
             r.inject("OLD\r");
             for (const std::string& n : kAnswering)
                 r.setFault(n, stale);
         }},
        {"hang-up at identify", [=](sim::SimReader& r) { r.setFault("V", gone); }},
        {"hang-up after identify", [=](sim::SimReader& r) { afterIdentify(r, gone, kAll); }},
        {"absent port", {}, Setup::AbsentPort},
        {"port held", {}, Setup::PortHeld},
    };
}

// What the reader received, as command names (framed here, on its own).
QString commandNames(const sim::SimReader& r) {
    QStringList names;
    for (const std::string& f : r.commands()) {
        if (!f.empty() && f[0] == '\0')
            names << QStringLiteral("$");
        else if (f == "cl\r" || f == "lr\r")
            names << QString::fromStdString(f.substr(0, 2));
        else
            names << QString::fromStdString(f.substr(0, 1));
    }
    return names.join(QLatin1Char(' '));
}

struct Expect {
    const char* message; // nullptr: none
    const char* frames;
};

// The outcome table: fault -> one expectation per operation, in Op order.
const std::map<std::string, std::array<Expect, 7>>& outcomes() {
    using namespace words::messages;
    static const std::map<std::string, std::array<Expect, 7>> table = {
        {"no answer",
         {{{notConnected, "V"},
           {notConnected, "V"},
           {notConnected, "V"},
           {notConnected, "V"},
           {notConnected, "V"},
           {notConnected, "V"},
           {notConnected, "V"}}}},
        {"silent after identify",
         {{{commError, "V V"},
           {nullptr, "V p $ p"},
           {nullptr, "V t"},
           {nullptr, "V p + t"},
           {parametersSet, "V p \\ r"},
           {readerCleared, "V p cl"},
           {commError, "V p lr l"}}}},
        {"partial 1",
         {{{commError, "V V"},
           {nullptr, "V p $ p"},
           {nullptr, "V t"},
           {nullptr, "V p + t"},
           {parametersSet, "V p \\ r"},
           {readerCleared, "V p cl"},
           {commError, "V p lr l"}}}},
        {"partial 2",
         {{{commError, "V V"},
           {nullptr, "V p $ p"},
           {nullptr, "V t"},
           {nullptr, "V p + t"},
           {parametersSet, "V p \\ r"},
           {readerCleared, "V p cl"},
           {commError, "V p lr l"}}}},
        // Three characters make a reply: "REC" twice, then "END" ends it.
        {"partial 3",
         {{{nullptr, "V V p"},
           {nullptr, "V p $ p"},
           {nullptr, "V t"},
           {nullptr, "V p + t"},
           {parametersSet, "V p \\ r"},
           {readerCleared, "V p cl"},
           {uploadComplete, "V p lr l l l"}}}},
        {"gap mid-reply",
         {{{commError, "V V"},
           {nullptr, "V p $ p"},
           {nullptr, "V t"},
           {nullptr, "V p + t"},
           {parametersSet, "V p \\ r"},
           {readerCleared, "V p cl"},
           {commError, "V p lr l"}}}},
        {"garbage",
         {{{nullptr, "V V p"},
           {nullptr, "V p $ p"},
           {nullptr, "V t"},
           {nullptr, "V p + t"},
           {parametersSet, "V p \\ r"},
           {readerCleared, "V p cl"},
           {uploadComplete, "V p lr l l l"}}}},
        {"NUL LF high bytes",
         {{{nullptr, "V V p"},
           {nullptr, "V p $ p"},
           {nullptr, "V t"},
           {nullptr, "V p + t"},
           {parametersSet, "V p \\ r"},
           {readerCleared, "V p cl"},
           {uploadComplete, "V p lr l l l"}}}},
        {"extra after CR",
         {{{nullptr, "V V p"},
           {nullptr, "V p $ p"},
           {nullptr, "V t"},
           {nullptr, "V p + t"},
           {parametersSet, "V p \\ r"},
           {readerCleared, "V p cl"},
           {uploadComplete, "V p lr l l l"}}}},
        {"stale before commands",
         {{{nullptr, "V V p"},
           {nullptr, "V p $ p"},
           {nullptr, "V t"},
           {nullptr, "V p + t"},
           {parametersSet, "V p \\ r"},
           {readerCleared, "V p cl"},
           {uploadComplete, "V p lr l l l"}}}},
        {"hang-up at identify",
         {{{notConnected, "V"},
           {notConnected, "V"},
           {notConnected, "V"},
           {notConnected, "V"},
           {notConnected, "V"},
           {notConnected, "V"},
           {notConnected, "V"}}}},
        // The line is gone after the identify: what the window still tries
        // to send is lost, and nothing claims it arrived.
        {"hang-up after identify",
         {{{commError, "V V"},
           {commError, "V p"},
           {nullptr, "V t"},
           {cannotOpenPort, "V p"},
           {commError, "V p"},
           {commError, "V p"},
           {commError, "V p"}}}},
        {"absent port",
         {{{cannotOpenPort, ""},
           {cannotOpenPort, ""},
           {cannotOpenPort, ""},
           {cannotOpenPort, ""},
           {cannotOpenPort, ""},
           {cannotOpenPort, ""},
           {cannotOpenPort, ""}}}},
        {"port held",
         {{{cannotOpenPort, ""},
           {cannotOpenPort, ""},
           {cannotOpenPort, ""},
           {cannotOpenPort, ""},
           {cannotOpenPort, ""},
           {cannotOpenPort, ""},
           {cannotOpenPort, ""}}}},
    };
    return table;
}

void run(ui::QUAR_ZT& w, Op op) {
    switch (op) {
    case Op::Identify:
        return w.Command1_Click();
    case Op::Password:
        return w.Command5_Click();
    case Op::ReadClock:
        return w.Command6_Click();
    case Op::SetClock:
        return w.Command3_Click();
    case Op::Parameters:
        return w.Command2_Click();
    case Op::Clear:
        return w.Command9_Click();
    case Op::Upload:
        return w.Command8_Click();
    }
}

sim::ReaderState twoRecords() {
    sim::ReaderState s;
    s.records = {"REC1", "REC2"};
    return s;
}

// An upload file holds whole record lines only: each ends with CR CR LF and
// is padded to a 14-column zone. (Records hold no CR: it ends a reply.)
bool wholeLines(const QByteArray& bytes) {
    if (bytes.isEmpty())
        return true;
    if (!bytes.endsWith("\r\r\n"))
        return false;
    const QList<QByteArray> lines = bytes.chopped(3).split('\r');
    for (qsizetype i = 0; i < lines.size(); i += 2) {
        const QByteArray& body = lines[i];
        const QByteArray record = i == 0 ? body : body.mid(1); // after the previous line's LF
        if (record.size() % 14 != 0)
            return false;
    }
    return true;
}
} // namespace

Q_DECLARE_METATYPE(Op)

class FaultMatrixTest : public QObject {
    Q_OBJECT
private slots:
    void matrix_data() {
        QTest::addColumn<int>("faultIndex");
        QTest::addColumn<Op>("op");
        const std::vector<Fault> all = faults();
        for (int i = 0; i < int(all.size()); ++i) {
            for (int o = 0; o <= int(Op::Upload); ++o)
                QTest::addRow("%s / %s", all[i].name, kOpNames[o]) << i << Op(o);
        }
    }
    void matrix() {
        QFETCH(int, faultIndex);
        QFETCH(Op, op);
        const Fault fault = faults()[std::size_t(faultIndex)];
        const Expect expect = outcomes().at(fault.name)[std::size_t(op)];

        WindowFixture f(twoRecords());
        if (fault.setup == Setup::AbsentPort) {
            f.window = std::make_unique<ui::QUAR_ZT>(
                ports::PortTable{QStringLiteral("/nonexistent/tty1"),
                                 QStringLiteral("/nonexistent/tty2")},
                [] { return QDateTime::currentDateTime(); }, f.dialogs, f.uploadFolder);
        }
        QTemporaryDir dir;
        f.dialogs.savePath = dir.filePath(QStringLiteral("upload.txt"));
        f.c().Text2->setText(QStringLiteral("40"));
        f.c().Text3->setText(QStringLiteral("100"));
        if (fault.apply)
            fault.apply(f.reader1);
        QSerialPort holder(QString::fromStdString(f.reader1.portName()));
        if (fault.setup == Setup::PortHeld)
            QVERIFY(holder.open(QIODevice::ReadWrite));

        QElapsedTimer elapsed;
        elapsed.start();
        run(f.w(), op);
        QVERIFY(elapsed.elapsed() < 30000);
        holder.close();

        QStringList expectedMessages;
        if (op == Op::Parameters || op == Op::Clear) // asked before the port is touched
            expectedMessages << QString::fromLatin1(words::messages::confirmDelete);
        if (expect.message)
            expectedMessages << QString::fromLatin1(expect.message);
        QCOMPARE(f.dialogs.messages, expectedMessages);
        QTRY_COMPARE(commandNames(f.reader1), QString::fromLatin1(expect.frames));

        QVERIFY(!f.w().busy());
        QVERIFY(!f.w().operations().link().isOpen());
        QVERIFY(!f.w().operations().link().timer1().isActive());
        if (fault.setup != Setup::AbsentPort && std::string(fault.name).rfind("hang-up", 0) != 0)
            QVERIFY(f.portReleased(f.reader1));
        QVERIFY(f.c().Command3->isEnabled() && f.c().Command6->isEnabled());
        if (op == Op::Upload && QFile::exists(*f.dialogs.savePath)) {
            QFile file(*f.dialogs.savePath);
            QVERIFY(file.open(QIODevice::ReadOnly));
            QVERIFY(wholeLines(file.readAll()));
        }
    }

    // Clicks on every button, the running one included, during an
    // operation's waits start nothing and leave its exchange as it was.
    void reentrantClicks_data() {
        QTest::addColumn<Op>("op");
        QTest::addColumn<QString>("frames");
        const char* frames[] = {"V V p",    "V p $ p", "V t",         "V p + t",
                                "V p \\ r", "V p cl",  "V p lr l l l"};
        for (int o = 0; o <= int(Op::Upload); ++o)
            QTest::newRow(kOpNames[o]) << Op(o) << QString::fromLatin1(frames[o]);
    }
    void reentrantClicks() {
        QFETCH(Op, op);
        QFETCH(QString, frames);
        WindowFixture f(twoRecords());
        QTemporaryDir dir;
        f.dialogs.savePath = dir.filePath(QStringLiteral("upload.txt"));
        f.c().Text2->setText(QStringLiteral("40"));
        sim::Fault slow; // each answer starts late, well within its time-out
        slow.gapBefore = 0;
        slow.gap = 40ms;
        for (const std::string& n : kAnswering)
            f.reader1.setFault(n, slow);
        ClickEveryButton clicker(f.c(), 5);
        run(f.w(), op);
        clicker.stop();
        QVERIFY(clicker.rounds() > 0);
        QTRY_COMPARE(commandNames(f.reader1), frames);
        QVERIFY(f.dialogs.messages.size() <= 2); // the operation's own only
        QVERIFY(f.dialogs.saveRequests.size() <= 1);
    }
};

QTEST_MAIN(FaultMatrixTest)
#include "fault_matrix_test.moc"
