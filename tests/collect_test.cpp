// One reader's whole collection in one opening of its port, against the
// simulated reader: the exact frames, the file, what the result reports, and
// what happens on every way out (a protected reader is always locked again).

#include "collection.h"
#include "line_text.h"
#include "messages.h"
#include "outcome_words.h"
#include "reader_link.h"
#include "record_format.h"
#include "sim_reader.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <functional>

#include <thread>

#include <unistd.h>

using namespace std::chrono_literals;
using ops::Status;

namespace {

class Quiet final : public ops::Events {
public:
    void report(const ops::Outcome&) override {}
    bool confirm(Question) override { return false; }
    void uploadProgress(int records) override {
        if (records == stopAfter && link)
            link->abort();
        if (onProgress)
            onProgress(++recordsSeen);
    }
    void passwordSent() override {
        if (++passwordsSent == stopAtPassword && link)
            link->abort();
    }
    int stopAfter = -1;
    int stopAtPassword = -1; // a stop as the Nth password command goes out
    int passwordsSent = 0;
    // Told of every record received, counted over all passes.
    std::function<void(int)> onProgress;
    int recordsSeen = 0;
    serial::ReaderLink* link = nullptr;
};

QByteArray bytesOf(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

QByteArray windowLines(const std::vector<std::string>& records) {
    QByteArray bytes;
    for (const std::string& r : records)
        bytes += files::recordLine(QByteArray::fromStdString(r));
    return bytes;
}

struct Bench {
    explicit Bench(sim::ReaderState state) : reader(std::move(state)) {
        reader.setByteTime(0us);
        reader.setTurnaround(5ms);
        request.device = QString::fromStdString(reader.portName());
        request.file = dir.filePath(QStringLiteral("night.txt"));
    }
    ops::CollectResult run() {
        serial::ReaderLink link;
        events.link = &link;
        ops::CollectResult result = ops::collect(link, events, request);
        linkOpenAfter = link.isOpen();
        return result;
    }
    // The frames, with the clock set command's time shown as its shape.
    QString frames() const {
        return framesOf(reader).replace(QRegularExpression(QStringLiteral("\\+\\d{12}1")),
                                        QStringLiteral("+<now>1"));
    }

    sim::SimReader reader;
    QTemporaryDir dir;
    ops::CollectRequest request;
    Quiet events;
    bool linkOpenAfter = true;
};

const std::vector<std::string> kRecords{"A1", "B22", "C333"};

sim::ReaderState holding(std::vector<std::string> records, bool locked = false) {
    sim::ReaderState s;
    s.records = std::move(records);
    s.clockOffset = std::chrono::seconds(120);
    if (locked) {
        s.passwordProtected = true;
        s.password = "12345";
    }
    return s;
}

} // namespace

class CollectTest : public QObject {
    Q_OBJECT
private slots:
    // The whole job in one opening: the clear goes out straight after the
    // end marker, the reader is then found empty, the clock set and read.
    void wholeJob() {
        Bench b(holding(kRecords));
        b.request.clear = true;
        b.request.setClock = true;
        const ops::CollectResult r = b.run();
        QCOMPARE(int(r.status), int(Status::Done));
        QCOMPARE(int(r.step), int(ops::Step::None));
        QTRY_COMPARE_WITH_TIMEOUT(b.frames(),
                                  QStringLiteral("V\\r p\\r t\\r lr\\r l\\r l\\r l\\r l\\r lr\\r "
                                                 "l\\r l\\r l\\r l\\r cl\\r lr\\r l\\r "
                                                 "+<now>1\\r t\\r"),
                                  10000);
        QVERIFY(r.verified);
        QCOMPARE(r.passes, 2);
        QCOMPARE(r.records, 3);
        QCOMPARE(r.file, b.request.file);
        QCOMPARE(bytesOf(r.file), windowLines(kRecords));
        QVERIFY(r.cleared);
        QVERIFY(b.reader.state().records.empty());
        QVERIFY(r.clock && r.clock->driftSeconds && *r.clock->driftSeconds >= 119 &&
                *r.clock->driftSeconds <= 121);
        QVERIFY(r.clockSet);
        QVERIFY(r.clockAfterSet && r.clockAfterSet->driftSeconds &&
                qAbs(*r.clockAfterSet->driftSeconds) <= 1);
        QCOMPARE(r.identification, QByteArray("QUAR ZT SERIES  1 V2.10"));
        QCOMPARE(r.wasProtected, std::optional<bool>(false));
        QVERIFY(!b.linkOpenAfter);
    }

    // A protected reader is unlocked with its password, collected and
    // locked again, its protection read back after each. A reader that
    // refuses is told apart from one given no password, and from one whose
    // unlock went unanswered. A password the reader could not take whole is
    // refused before the port is opened, naming its file.
    void protectedReader_data() {
        QTest::addColumn<QByteArray>("password"); // empty: none given
        QTest::addColumn<int>("stopAfter");       // a stop from outside after N records
        QTest::addColumn<bool>("unlockUnanswered");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("frames");
        QTest::addColumn<bool>("stillLocked");
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("opened"); // the port was opened
        using namespace words::messages;
        QTest::newRow("unlocked, collected, locked again")
            << QByteArray("12345") << -1 << false << int(Status::Done)
            << "V\\r p\\r \\0$12345     \\r p\\r t\\r lr\\r l\\r l\\r l\\r l\\r lr\\r l\\r l\\r "
               "l\\r l\\r cl\\r lr\\r l\\r \\0$     12345\\r p\\r"
            << true << QString() << true;
        QTest::newRow("no password: nothing but the opening")
            << QByteArray() << -1 << false << int(Status::Protected) << "V\\r p\\r" << true
            << QString::fromLatin1(noPasswordFile) << true;
        QTest::newRow("wrong password: locked again all the same")
            << QByteArray("54321") << -1 << false << int(Status::Protected)
            << "V\\r p\\r \\0$54321     \\r p\\r \\0$     54321\\r p\\r" << true
            << QString::fromLatin1(passwordRefused).arg(QStringLiteral("PWFILE")) << true;
        QTest::newRow("unlock unanswered: locked again, not called refused")
            << QByteArray("12345") << -1 << true << int(Status::CommError)
            << "V\\r p\\r \\0$12345     \\r p\\r \\0$     12345\\r p\\r" << true
            << QString::fromLatin1(commError) << true;
        QTest::newRow("stopped mid-upload: the relock still goes out")
            << QByteArray("12345") << 2 << false << int(Status::Cancelled)
            << "V\\r p\\r \\0$12345     \\r p\\r t\\r lr\\r l\\r l\\r \\0$     12345\\r p\\r"
            << true << QString() << true;
        const QString unusable =
            QString::fromLatin1(passwordUnusable).arg(QStringLiteral("PWFILE"));
        QTest::newRow("six characters: refused, not cut")
            << QByteArray("123456") << -1 << false << int(Status::InvalidInput) << QString() << true
            << unusable << false;
        QTest::newRow("a CR: refused, it would end the frame")
            << QByteArray("12\r45") << -1 << false << int(Status::InvalidInput) << QString() << true
            << unusable << false;
        QTest::newRow("a control character: refused")
            << QByteArray("12\x01"
                          "45")
            << -1 << false << int(Status::InvalidInput) << QString() << true << unusable << false;
    }
    void protectedReader() {
        QFETCH(QByteArray, password);
        QFETCH(int, stopAfter);
        QFETCH(bool, unlockUnanswered);
        QFETCH(int, status);
        QFETCH(QString, frames);
        QFETCH(bool, stillLocked);
        QFETCH(QString, message);
        QFETCH(bool, opened);
        Bench b(holding(kRecords, true));
        if (!password.isEmpty()) {
            b.request.password = password;
            b.request.passwordSource = b.dir.filePath(QStringLiteral("pw.txt"));
        }
        if (unlockUnanswered) {
            sim::Fault silent;
            silent.noAnswer = true;
            b.reader.setFault("p", silent, 1, 1);
        }
        b.request.clear = true;
        b.events.stopAfter = stopAfter;
        const ops::CollectResult r = b.run();
        QCOMPARE(int(r.status), status);
        QCOMPARE(words::said(r).text,
                 message.replace(QLatin1String("PWFILE"), b.request.passwordSource));
        QTRY_COMPARE_WITH_TIMEOUT(b.frames(), frames, 10000);
        QCOMPARE(b.reader.state().passwordProtected, stillLocked);
        QCOMPARE(b.reader.state().password, std::string("12345"));
        if (opened) {
            QCOMPARE(r.wasProtected, std::optional<bool>(true));
        } else {
            QCOMPARE(int(r.step), int(ops::Step::Unlock));
            QVERIFY(r.opened.isEmpty());
            QVERIFY(!r.wasProtected);
            QVERIFY(b.reader.received().empty());
        }
        if (status == int(Status::Done)) {
            QVERIFY(r.relocked);
            QCOMPARE(bytesOf(r.file), windowLines(kRecords));
        }
        if (stopAfter > 0) {
            QCOMPARE(r.file, b.request.file + QStringLiteral(".partial"));
            QCOMPARE(bytesOf(r.file), windowLines({"A1", "B22"}));
            QVERIFY(!QFile::exists(b.request.file));
        }
        // Nothing was erased on any failure.
        if (status != int(Status::Done))
            QCOMPARE(b.reader.state().records.size(), kRecords.size());
    }

    // On any failure nothing is cleared, and what came is kept in a file
    // whose name is reported; the final name is never the partial file's.
    void failureKeepsRecords_data() {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("step");
        QTest::newRow("hang-up mid-upload")
            << "hang-up" << int(Status::CommError) << int(ops::Step::Upload);
        QTest::newRow("reply cut short")
            << "cut" << int(Status::CommError) << int(ops::Step::Upload);
        QTest::newRow("not empty after the clear")
            << "not empty" << int(Status::CommError) << int(ops::Step::CheckEmpty);
        QTest::newRow("no answer to the check after the clear")
            << "silent check" << int(Status::CommError) << int(ops::Step::CheckEmpty);
        QTest::newRow("a check pass's end marker cut short")
            << "END cut" << int(Status::CommError) << int(ops::Step::Verify);
        QTest::newRow("a check pass's record cut short")
            << "record cut" << int(Status::CommError) << int(ops::Step::Verify);
        QTest::newRow("hang-up mid check pass")
            << "check hang-up" << int(Status::CommError) << int(ops::Step::Verify);
    }
    void failureKeepsRecords() {
        QFETCH(QString, fault);
        QFETCH(int, status);
        QFETCH(int, step);
        Bench b(holding(kRecords));
        b.request.clear = true;
        sim::Fault f;
        if (fault == QLatin1String("hang-up")) {
            f.hangUp = true;
            b.reader.setFault("l", f, 2, 1);
        } else if (fault == QLatin1String("cut")) {
            f.replace = "C";
            b.reader.setFault("l", f, 2, 1);
        } else if (fault == QLatin1String("END cut")) {
            // The check pass's fourth request: its end marker.
            f.cutAfter = 2;
            b.reader.setFault("l", f, 7, 1);
        } else if (fault == QLatin1String("record cut")) {
            f.cutAfter = 1;
            b.reader.setFault("l", f, 5, 1);
        } else if (fault == QLatin1String("check hang-up")) {
            f.hangUp = true;
            b.reader.setFault("l", f, 6, 1);
        } else {
            // The request after the clear: past the upload's four and the
            // check pass's four.
            if (fault == QLatin1String("silent check"))
                f.noAnswer = true;
            else
                f.replace = "LATE SCAN\r";
            b.reader.setFault("l", f, 8, 1);
        }
        const ops::CollectResult r = b.run();
        QCOMPARE(int(r.status), status);
        QCOMPARE(int(r.step), step);
        const QString detail = words::said(r).detail;
        QVERIFY2(detail.contains(QString::fromStdString(b.reader.portName())), qPrintable(detail));
        if (step == int(ops::Step::Upload)) {
            QCOMPARE(r.file, b.request.file + QStringLiteral(".partial"));
            QCOMPARE(bytesOf(r.file), windowLines({"A1", "B22"}));
            QVERIFY(!QFile::exists(b.request.file));
            QVERIFY(!r.cleared);
            QVERIFY(!framesOf(b.reader).contains(QLatin1String("cl")));
            QCOMPARE(b.reader.state().records.size(), kRecords.size());
        } else {
            // Not found empty: the records are still in the reader, so the
            // file keeps a name no import takes.
            QCOMPARE(r.file, b.request.file + QStringLiteral(".partial"));
            QCOMPARE(bytesOf(r.file), windowLines(kRecords));
            QCOMPARE(QDir(b.dir.path()).entryList(QDir::Files | QDir::Hidden),
                     QStringList{QStringLiteral("night.txt.partial")});
            QVERIFY(!r.cleared);
        }
        if (step == int(ops::Step::Verify)) {
            // A line lost is said as such, never as a record that differed.
            QVERIFY(!r.verified);
            QVERIFY(!framesOf(b.reader).contains(QLatin1String("cl")));
            QCOMPARE(b.reader.state().records.size(), kRecords.size());
            const words::Said said = words::said(r);
            QCOMPARE(said.text, QString::fromLatin1(words::messages::commError));
            QVERIFY2(detail.contains(QLatin1String("timed out during a check pass")) &&
                         !detail.contains(QLatin1String("otherwise")),
                     qPrintable(detail));
        }
        QVERIFY2(detail.contains(r.file), qPrintable(detail));
    }

    // With a clear, the reader is read through again and compared with the
    // file; the clear goes out straight after the end marker of a pass that
    // matched. A pass that finds a record otherwise than the file holds it
    // fails; records that came in since the upload are added to the file
    // and the pass made again; after three failed passes nothing is cleared.
    void checkPasses_data() {
        QTest::addColumn<QString>("reader");
        QTest::addColumn<bool>("verify");
        QTest::addColumn<int>("passes");
        QTest::addColumn<bool>("cleared");
        QTest::addColumn<int>("differing");
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<int>("left"); // records still in the reader
        const QByteArray three = windowLines(kRecords);
        QTest::newRow("a byte garbled in the upload: no pass matches")
            << "garbled upload" << true << 4 << false << 2 << windowLines({"A1", "BX2", "C333"})
            << 3;
        QTest::newRow("a byte garbled in a check pass: the next one matches")
            << "garbled check" << true << 3 << true << 0 << three << 0;
        QTest::newRow("a record missing in a check pass")
            << "missing" << true << 3 << true << 0 << three << 0;
        QTest::newRow("a record scanned just after the end: added, then cleared")
            << "late scan" << true << 3 << true << 0 << windowLines({"A1", "B22", "C333", "D4"})
            << 0;
        QTest::newRow("records scanned after every pass: those read twice kept, not cleared")
            << "scanning" << true << 4 << false << 0
            << windowLines({"A1", "B22", "C333", "D1", "D2"}) << 7;
        QTest::newRow("no verify: a record scanned after the end is erased unseen")
            << "late scan" << false << 1 << true << 0 << three << 0;
        QTest::newRow("a check pass's end marker garbled: no record, the next pass matches")
            << "phantom END" << true << 3 << true << 0 << three << 0;
        QTest::newRow("a late scan garbled once: read back the same twice, then cleared")
            << "garbled late scan" << true << 4 << true << 0
            << windowLines({"A1", "B22", "C333", "D4"}) << 0;
        QTest::newRow("a check pass answering END at once: the next one matches")
            << "END once" << true << 3 << true << 0 << three << 0;
        QTest::newRow("every check pass answering END at once: record 1 missing")
            << "END always" << true << 4 << false << 1 << three << 3;
        QTest::newRow("the reader lost its last record after the upload: record 3 missing")
            << "lost last" << true << 4 << false << 3 << three << 2;
    }
    void checkPasses() {
        QFETCH(QString, reader);
        QFETCH(bool, verify);
        QFETCH(int, passes);
        QFETCH(bool, cleared);
        QFETCH(int, differing);
        QFETCH(QByteArray, file);
        QFETCH(int, left);
        Bench b(holding(kRecords));
        b.request.clear = true;
        b.request.verify = verify;
        sim::Fault f;
        if (reader == QLatin1String("garbled upload")) {
            f.replace = "BX2\r";
            b.reader.setFault("l", f, 1, 1);
        } else if (reader == QLatin1String("garbled check")) {
            f.replace = "BX2\r";
            b.reader.setFault("l", f, 5, 1); // the upload's four requests, then one
        } else if (reader == QLatin1String("missing")) {
            f.replace = "END\r";
            b.reader.setFault("l", f, 6, 1);
        } else if (reader == QLatin1String("late scan")) {
            b.reader.addAfterEnd("D4");
        } else if (reader == QLatin1String("phantom END")) {
            f.replace = "EXD\r";
            b.reader.setFault("l", f, 7, 1); // the first check pass's end marker
        } else if (reader == QLatin1String("garbled late scan")) {
            b.reader.addAfterEnd("D4");
            f.replace = "DX\r";
            b.reader.setFault("l", f, 7, 1); // D4 in the first check pass
        } else if (reader.startsWith(QLatin1String("END "))) {
            f.replace = "END\r";
            b.reader.setFault("l", f, 4, reader == QLatin1String("END once") ? 1 : -1);
        } else if (reader == QLatin1String("lost last")) {
            sim::SimReader& sim = b.reader;
            b.events.onProgress = [&sim](int received) {
                if (received == 3)
                    sim.setState(holding({"A1", "B22"}));
            };
        } else {
            for (int end = 1; end <= 4; ++end)
                b.reader.addAfterEnd("D" + std::to_string(end), end);
        }
        const ops::CollectResult r = b.run();
        QCOMPARE(r.passes, passes);
        QCOMPARE(r.verified, cleared && verify);
        QCOMPARE(r.cleared, cleared);
        QCOMPARE(r.differingRecord, differing);
        // An import name only for a reader found empty; nothing else left.
        const QString name =
            cleared ? QStringLiteral("night.txt") : QStringLiteral("night.txt.partial");
        QCOMPARE(r.file, b.dir.filePath(name));
        QCOMPARE(QDir(b.dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{name});
        QCOMPARE(bytesOf(r.file), file);
        QCOMPARE(r.records, int(file.count("\r\r\n")));
        QCOMPARE(int(b.reader.state().records.size()), left);
        // The clear follows the end marker of the last pass at once.
        const QString frames = framesOf(b.reader);
        QCOMPARE(frames.contains(QLatin1String("l\\r cl\\r")), cleared);
        QCOMPARE(frames.count(QStringLiteral("lr\\r")), passes + (cleared ? 1 : 0));
        if (cleared) {
            QCOMPARE(int(r.status), int(Status::Done));
            return;
        }
        // Nothing cleared: a communication error naming the record, and
        // the file that holds what was uploaded.
        QCOMPARE(int(r.status), int(Status::CommError));
        QCOMPARE(int(r.step), int(ops::Step::Verify));
        const words::Said said = words::said(r);
        QCOMPARE(said.text, QString::fromLatin1(words::messages::notVerified));
        QVERIFY2(said.detail.contains(r.file), qPrintable(said.detail));
        QVERIFY2(said.detail.contains(differing > 0 ? QStringLiteral("Record %1 ").arg(differing)
                                                    : QStringLiteral("New records")),
                 qPrintable(said.detail));
        // Counted as the guide counts them: the upload, then check passes.
        QVERIFY2(said.detail.contains(
                     QStringLiteral("(the upload and %1 check passes)").arg(ops::kCheckPasses)),
                 qPrintable(said.detail));
    }

    // A record the lines format cannot hold in one line fails the reader
    // before anything is cleared; the formats that can, hold it and read it
    // back the same.
    void recordWithLineBreak_data() {
        QTest::addColumn<int>("format");
        QTest::addColumn<QByteArray>("record");
        QTest::addColumn<bool>("held");
        QTest::newRow("lines, LF")
            << int(files::RecordFormat::Lines) << QByteArray("B\n2") << false;
        QTest::newRow("lines, LF at the end")
            << int(files::RecordFormat::Lines) << QByteArray("B2\n") << false;
        QTest::newRow("csv") << int(files::RecordFormat::Csv) << QByteArray("B\n2") << true;
        QTest::newRow("window") << int(files::RecordFormat::Window) << QByteArray("B\n2") << true;
    }
    void recordWithLineBreak() {
        QFETCH(int, format);
        QFETCH(QByteArray, record);
        QFETCH(bool, held);
        Bench b(holding({"A1", record.toStdString(), "C333"}));
        b.request.clear = true;
        b.request.format = files::RecordFormat(format);
        const ops::CollectResult r = b.run();
        if (held) {
            QCOMPARE(int(r.status), int(Status::Done));
            QVERIFY(r.verified);
            QCOMPARE(r.passes, 2);
            QVERIFY(bytesOf(r.file).contains(record));
            return;
        }
        QCOMPARE(int(r.status), int(Status::FileError));
        QCOMPARE(int(r.step), int(ops::Step::Upload));
        QCOMPARE(int(r.upload.problem), int(ops::FileFacts::Problem::RecordBreaksLine));
        QCOMPARE(r.upload.record, 2);
        QVERIFY(!r.cleared);
        QVERIFY(!framesOf(b.reader).contains(QLatin1String("cl")));
        QCOMPARE(b.reader.state().records.size(), size_t(3));
        QCOMPARE(r.file, b.request.file + QStringLiteral(".partial"));
        QCOMPARE(bytesOf(r.file), QByteArray("A1\n"));
        const words::Said said = words::said(r);
        QVERIFY2(said.text.startsWith(QLatin1String("Record 2 holds a line break")) &&
                     said.text.contains(QLatin1String("CSV")),
                 qPrintable(said.text));
    }

    // The file's commit failing, whichever way, leaves the reader as it was
    // and says where the records are: a file error, never a clear.
    void commitFails_data() {
        QTest::addColumn<QString>("fault");
        QTest::newRow("sync") << "sync";
        QTest::newRow("line check") << "line check";
        QTest::newRow("rename") << "rename";
    }
    void commitFails() {
        QFETCH(QString, fault);
        Bench b(holding(kRecords));
        b.request.clear = true;
        if (fault == QLatin1String("sync")) {
            b.request.sync = [](int) {
                return files::Outcome{QStringLiteral("Input/output error")};
            };
        } else if (fault == QLatin1String("line check")) {
            // What reaches the disk is not what was written.
            b.request.sync = [](int fd) {
                if (::write(fd, "XX\r\r\n", 5) != 5)
                    return files::Outcome{QStringLiteral("write")};
                return files::syncFile(fd);
            };
        } else {
            // The name is taken while the file is made durable, and the
            // next free one is longer than a name can be.
            b.request.file = b.dir.filePath(QString(255, QLatin1Char('n')));
            const QString taken = b.request.file;
            b.request.sync = [taken](int fd) {
                QFile squatter(taken);
                if (!squatter.exists() && squatter.open(QIODevice::WriteOnly))
                    squatter.write("someone else's");
                return files::syncFile(fd);
            };
        }
        const ops::CollectResult r = b.run();
        QCOMPARE(int(r.status), int(Status::FileError));
        QCOMPARE(int(r.step), int(ops::Step::Upload));
        QVERIFY(!r.cleared);
        QVERIFY(!framesOf(b.reader).contains(QLatin1String("cl")));
        QCOMPARE(b.reader.state().records.size(), kRecords.size());
        // Where the records are is said, and they are there.
        QVERIFY(!r.file.isEmpty());
        QVERIFY(r.file != b.request.file);
        QVERIFY2(bytesOf(r.file).startsWith(windowLines(kRecords)), qPrintable(r.file));
        const QString detail = words::said(r).detail;
        QVERIFY2(detail.contains(r.file), qPrintable(detail));
    }

    // What a failed upload keeps goes beside the file as "<file>.partial",
    // never over an earlier one; a failure before the first record keeps
    // nothing at all, not even a header.
    void partialFiles_data() {
        QTest::addColumn<int>("format");
        QTest::addColumn<int>("received"); // records before the line hangs up
        QTest::addColumn<QStringList>("earlier");
        QTest::addColumn<QString>("kept"); // empty: no file at all
        const int window = int(files::RecordFormat::Window);
        const int csv = int(files::RecordFormat::Csv);
        QTest::newRow("before the first record") << window << 0 << QStringList() << QString();
        QTest::newRow("before the first record, CSV") << csv << 0 << QStringList() << QString();
        QTest::newRow("before the first record, earlier partial")
            << window << 0 << QStringList{"night.txt.partial"} << QString();
        QTest::newRow("earlier partial") << window << 2 << QStringList{"night.txt.partial"}
                                         << QStringLiteral("night.txt.partial-2");
        QTest::newRow("two earlier partials, CSV")
            << csv << 1 << QStringList{"night.txt.partial", "night.txt.partial-2"}
            << QStringLiteral("night.txt.partial-3");
    }
    void partialFiles() {
        QFETCH(int, format);
        QFETCH(int, received);
        QFETCH(QStringList, earlier);
        QFETCH(QString, kept);
        Bench b(holding(kRecords));
        b.request.format = files::RecordFormat(format);
        sim::Fault hangUp;
        hangUp.hangUp = true;
        b.reader.setFault("l", hangUp, received, 1);
        for (const QString& name : earlier) {
            QFile f(b.dir.filePath(name));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("earlier " + name.toUtf8());
        }
        const ops::CollectResult r = b.run();
        QCOMPARE(int(r.status), int(Status::CommError));
        QCOMPARE(r.records, received);
        for (const QString& name : earlier)
            QCOMPARE(bytesOf(b.dir.filePath(name)), "earlier " + name.toUtf8());
        QStringList expected = earlier;
        if (!kept.isEmpty())
            expected << kept;
        expected.sort();
        QCOMPARE(QDir(b.dir.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name), expected);
        QCOMPARE(r.file, kept.isEmpty() ? QString() : b.dir.filePath(kept));
        if (kept.isEmpty())
            return;
        const QList<QByteArray> lines = bytesOf(r.file).split('\n');
        // Whole lines, each record once: the header too for CSV.
        const bool csv = format == int(files::RecordFormat::Csv);
        QCOMPARE(lines.size() - 1, received + (csv ? 1 : 0));
        for (int i = 0; i < received; ++i)
            QVERIFY(
                lines[i + (csv ? 1 : 0)].contains(QByteArray::fromStdString(kRecords[size_t(i)])));
    }

    // A stop never loses track of the reader: right after the clear it was
    // cleared and its records are in the final file; during the relock the
    // password still goes back and is read back.
    void stopAtTheEnd() {
        {
            Bench b(holding(kRecords));
            b.request.clear = true;
            // Read back the same by the last pass, so it joins the file
            // after the clear.
            b.reader.addAfterEnd("D4");
            sim::Fault slow; // the check after the clear answers late
            slow.gapBefore = 0;
            slow.gap = std::chrono::seconds(5);
            b.reader.setFault("l", slow, 14, 1); // past the upload's four, two passes' five

            serial::ReaderLink link;
            b.events.link = &link;
            std::thread stopper([&] {
                b.reader.waitFor(
                    [](const std::string& r) { return r.find("cl\r") != std::string::npos; });
                link.abort();
            });
            const ops::CollectResult r = ops::collect(link, b.events, b.request);
            stopper.join();
            QCOMPARE(int(r.status), int(Status::Cancelled));
            QCOMPARE(int(r.step), int(ops::Step::CheckEmpty));
            QVERIFY(r.cleared);
            // Not found empty yet: the file is held back from an import.
            QCOMPARE(r.file, b.request.file + QStringLiteral(".partial"));
            QCOMPARE(bytesOf(r.file), windowLines({"A1", "B22", "C333", "D4"}));
            QCOMPARE(r.records, 4);
            QCOMPARE(QDir(b.dir.path()).entryList(QDir::Files | QDir::Hidden),
                     QStringList{QStringLiteral("night.txt.partial")});
            QVERIFY(!QFile::exists(b.request.file));
            QVERIFY2(words::said(r).detail.contains(r.file), qPrintable(words::said(r).detail));
        }
        {
            Bench b(holding(kRecords, true));
            b.request.password = QByteArray("12345");
            b.events.stopAtPassword = 2; // the relock's
            const ops::CollectResult r = b.run();
            QCOMPARE(int(r.status), int(Status::Cancelled));
            QVERIFY(r.relocked);
            QVERIFY(!r.relockFailed);
            QTRY_VERIFY_WITH_TIMEOUT(b.frames().endsWith(QStringLiteral("\\0$     12345\\r p\\r")),
                                     10000);
            QVERIFY(b.reader.state().passwordProtected);
            QCOMPARE(bytesOf(r.file), windowLines(kRecords));
        }
    }

    // What the clock reply means is decided in the core: a time in a
    // daylight-saving gap is a real time with its offset, and a clock that
    // cannot be read is no drift at all, kept as it came.
    void clockMeaning_data() {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QString>("iso"); // empty: not a whole clock
        QTest::newRow("spring-forward gap")
            << QByteArray("270314023000") << QStringLiteral("2027-03-14T02:30:00-04:00");
        QTest::newRow("13/32 25:61:99") << QByteArray("261332256199") << QString();
        QTest::newRow("30 February") << QByteArray("260230120000") << QString();
        QTest::newRow("garbage") << QByteArray("\x1b[2J") << QString();
    }
    void clockMeaning() {
        QFETCH(QByteArray, reply);
        QFETCH(QString, iso);
        Bench b(holding(kRecords));
        sim::Fault f;
        f.replace = reply.toStdString() + "\r";
        b.reader.setFault("t", f);
        const QTimeZone newYork("America/New_York");
        const QDateTime pc(QDate(2026, 12, 14), QTime(12, 0), newYork);
        b.request.zone = newYork;
        b.request.now = [pc] { return pc; };
        const ops::CollectResult r = b.run();
        // The records still come: they are what the night is for.
        QCOMPARE(int(r.status), int(Status::Done));
        QCOMPARE(bytesOf(r.file), windowLines(kRecords));
        QVERIFY(r.clock);
        QCOMPARE(r.clock->reply, reply);
        QCOMPARE(r.clock->whole, !iso.isEmpty());
        if (iso.isEmpty()) {
            QVERIFY(!r.clock->driftSeconds);
            return;
        }
        QCOMPARE(files::isoWithOffset(r.clock->time), iso);
        QCOMPARE(*r.clock->driftSeconds, pc.secsTo(QDateTime::fromString(iso, Qt::ISODate)));
    }

    // A file already there is never replaced: the next free name is taken,
    // the rescue name of a reader not found empty too.
    void existingFileNeverReplaced_data() {
        QTest::addColumn<bool>("clear");
        QTest::addColumn<bool>("emptyAfter"); // the reader found empty after the clear
        QTest::addColumn<QString>("name");
        QTest::newRow("no clear") << false << true << "night-3.txt";
        QTest::newRow("cleared: held, then the free name") << true << true << "night-3.txt";
        QTest::newRow("not found empty: the free rescue name")
            << true << false << "night.txt.partial-2";
    }
    void existingFileNeverReplaced() {
        QFETCH(bool, clear);
        QFETCH(bool, emptyAfter);
        QFETCH(QString, name);
        Bench b(holding(kRecords));
        b.request.clear = clear;
        if (!emptyAfter) {
            sim::Fault late;
            late.replace = "LATE SCAN\r";
            b.reader.setFault("l", late, 8, 1); // the request after the clear
        }
        const QStringList earlier{"night.txt", "night-2.txt", "night.txt.partial"};
        for (const QString& earlierName : earlier) {
            QFile f(b.dir.filePath(earlierName));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("earlier");
        }
        const ops::CollectResult r = b.run();
        QCOMPARE(int(r.status), int(emptyAfter ? Status::Done : Status::CommError));
        QCOMPARE(r.file, b.dir.filePath(name));
        for (const QString& earlierName : earlier)
            QCOMPARE(bytesOf(b.dir.filePath(earlierName)), QByteArray("earlier"));
        QCOMPARE(bytesOf(r.file), windowLines(kRecords));
        QStringList all = earlier;
        all << name;
        all.sort();
        QCOMPARE(QDir(b.dir.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name), all);
    }

    // A file moved away while the run still needs it (an import that takes
    // every file, an operator) is said as such, and never made again: before
    // a check pass opens it nothing is cleared; moved during the pass that
    // matched, the reader is cleared and its records are where it went.
    void fileMovedAway_data() {
        QTest::addColumn<bool>("beforeAPass");
        QTest::newRow("before a check pass opens it") << true;
        QTest::newRow("during the pass that matched") << false;
    }
    void fileMovedAway() {
        QFETCH(bool, beforeAPass);
        Bench b(holding(kRecords));
        b.request.clear = true;
        if (beforeAPass) {
            sim::Fault garbled;
            garbled.replace = "BX2\r";
            b.reader.setFault("l", garbled, 5, 1); // the first check pass's second record
        }
        const QString held = b.request.file + QStringLiteral(".partial");
        const QString away = b.dir.filePath(QStringLiteral("imported.txt"));
        b.events.onProgress = [&](int received) {
            if (received == 4) // the first check pass's first record
                QFile::rename(held, away);
        };
        const ops::CollectResult r = b.run();
        QCOMPARE(int(r.status), int(Status::FileError));
        QCOMPARE(int(r.upload.problem), int(ops::FileFacts::Problem::Gone));
        QCOMPARE(r.cleared, !beforeAPass);
        QCOMPARE(b.reader.state().records.empty(), !beforeAPass);
        QCOMPARE(int(r.step), int(beforeAPass ? ops::Step::Verify : ops::Step::Upload));
        QCOMPARE(bytesOf(away), windowLines(kRecords));
        QCOMPARE(QDir(b.dir.path()).entryList(QDir::Files | QDir::Hidden),
                 QStringList{QStringLiteral("imported.txt")});
        const words::Said said = words::said(r);
        QVERIFY2(said.text.contains(QLatin1String("was moved or removed")) &&
                     said.text.contains(held) && !said.text.contains(QLatin1String("written")),
                 qPrintable(said.text));
        QVERIFY2(said.text.contains(beforeAPass ? QLatin1String("not cleared")
                                                : QLatin1String("was cleared")),
                 qPrintable(said.text));
    }

    // A file named from a template once the reader has answered: {id} is
    // its identification made safe for a name on Linux and Windows alike;
    // what a field holds is never read as a placeholder.
    void namedAfterIdentification_data() {
        QTest::addColumn<QByteArray>("identification");
        QTest::addColumn<QString>("reader"); // the label
        QTest::addColumn<QString>("nameTemplate");
        QTest::addColumn<QString>("name");
        const QByteArray plain("QUAR ZT SERIES  1 V2.10");
        QTest::newRow("{id}") << plain << "dock"
                              << "{id}.csv"
                              << "QUAR ZT SERIES  1 V2.10.csv";
        QTest::newRow("every placeholder")
            << plain << "dock 1"
            << "{reader}_{port}_{id}_{date}{time}.txt"
            << "dock 1_usb-SIM_A_B-if00_QUAR ZT SERIES  1 V2.10_20261215040506.txt";
        QTest::newRow("controls, separators, what Windows refuses, a leading dot")
            << QByteArray("  .QUAR/ZT\\SERIES\x01 1:V*2?\"<>|\x7f\xe9\t ") << "dock"
            << "{id}.csv"
            << "_QUAR_ZT_SERIES_ 1_V_2_______.csv";
        QTest::newRow("very long: its first 64 characters")
            << QByteArray("AB").repeated(45) << "dock"
            << "{id}.txt" << QString(QStringLiteral("AB").repeated(32) + QStringLiteral(".txt"));
        QTest::newRow("cut where a space is: trimmed again")
            << QByteArray(63, 'A') + " " + QByteArray(20, 'B') << "dock"
            << "{id}.txt" << QString(QString(63, QLatin1Char('A')) + QStringLiteral(".txt"));
        QTest::newRow("nothing but the line end") << QByteArray() << "dock"
                                                  << "{id}.txt"
                                                  << "unidentified.txt";
        QTest::newRow("a placeholder in the label stays text") << plain << "x{id}{date}"
                                                               << "{reader}.txt"
                                                               << "x{id}{date}.txt";
    }
    void namedAfterIdentification() {
        QFETCH(QByteArray, identification);
        QFETCH(QString, reader);
        QFETCH(QString, nameTemplate);
        QFETCH(QString, name);
        sim::ReaderState state = holding(kRecords);
        state.identification = identification.toStdString();
        Bench b(state);
        b.request.file.clear();
        b.request.naming = ops::CollectRequest::Naming{
            b.dir.path(), nameTemplate,
            files::NameFields{reader,
                              QStringLiteral("/dev/serial/by-id/usb-SIM_A:B-if00"),
                              {},
                              QDateTime(QDate(2026, 12, 15), QTime(4, 5, 6))}};
        const ops::CollectResult r = b.run();
        QCOMPARE(int(r.status), int(Status::Done));
        QCOMPARE(r.identification, identification);
        QCOMPARE(r.file, b.dir.filePath(name));
        QCOMPARE(r.upload.path, r.file);
        QCOMPARE(bytesOf(r.file), windowLines(kRecords));
        QCOMPARE(QDir(b.dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{name});
    }

    // Two readers answering alike into one folder: the second takes the
    // next free name, and each file says which reader it came from.
    void sameIdentificationTwice() {
        Bench first(holding({"A1"}));
        Bench second(holding({"B2"}));
        for (Bench* b : {&first, &second}) {
            b->request.file.clear();
            b->request.format = files::RecordFormat::Csv;
            b->request.csv.reader = b == &first ? QStringLiteral("one") : QStringLiteral("two");
            b->request.csv.now = [] {
                return QDateTime(QDate(2026, 3, 5), QTime(19, 4, 9), Qt::OffsetFromUTC, 3600);
            };
            b->request.naming =
                ops::CollectRequest::Naming{first.dir.path(), QStringLiteral("{id}.csv"), {}};
        }
        const ops::CollectResult one = first.run();
        const ops::CollectResult two = second.run();
        QCOMPARE(one.file, first.dir.filePath(QStringLiteral("QUAR ZT SERIES  1 V2.10.csv")));
        QCOMPARE(two.file, first.dir.filePath(QStringLiteral("QUAR ZT SERIES  1 V2.10-2.csv")));
        const QByteArray header("reader,port,sequence,record,uploaded,identification\r\n");
        QCOMPARE(bytesOf(one.file),
                 header + "one,,1,A1,2026-03-05T19:04:09+01:00,QUAR ZT SERIES  1 V2.10\r\n");
        QCOMPARE(bytesOf(two.file),
                 header + "two,,1,B2,2026-03-05T19:04:09+01:00,QUAR ZT SERIES  1 V2.10\r\n");
    }

    // With skipEmpty a reader that holds nothing gets no file, and the
    // steps after the upload are made all the same; a check pass that
    // finds a record come in since makes the file after all.
    void skipEmpty_data() {
        QTest::addColumn<bool>("skip");
        QTest::addColumn<QStringList>("asked"); // clear, no-verify, set-clock, late scan
        QTest::addColumn<QString>("frames");
        QTest::addColumn<int>("passes");
        QTest::addColumn<QByteArray>("file"); // empty: no file at all
        QTest::newRow("upload alone")
            << true << QStringList() << "V\\r p\\r t\\r lr\\r l\\r" << 1 << QByteArray();
        QTest::newRow("clear: checked empty again, cleared at once")
            << true << QStringList{"clear"}
            << "V\\r p\\r t\\r lr\\r l\\r lr\\r l\\r cl\\r lr\\r l\\r" << 2 << QByteArray();
        QTest::newRow("clear without the check")
            << true << QStringList{"clear", "no-verify"}
            << "V\\r p\\r t\\r lr\\r l\\r cl\\r lr\\r l\\r" << 1 << QByteArray();
        QTest::newRow("clear, a record scanned just after the end")
            << true << QStringList{"clear", "late scan"}
            << "V\\r p\\r t\\r lr\\r l\\r lr\\r l\\r l\\r lr\\r l\\r l\\r cl\\r lr\\r l\\r" << 3
            << windowLines({"D4"});
        QTest::newRow("set clock")
            << true << QStringList{"set-clock"} << "V\\r p\\r t\\r lr\\r l\\r +<now>1\\r t\\r" << 1
            << QByteArray();
        QTest::newRow("not asked: an empty file")
            << false << QStringList{"clear"}
            << "V\\r p\\r t\\r lr\\r l\\r lr\\r l\\r cl\\r lr\\r l\\r" << 2 << QByteArray("");
    }
    void skipEmpty() {
        QFETCH(bool, skip);
        QFETCH(QStringList, asked);
        QFETCH(QString, frames);
        QFETCH(int, passes);
        QFETCH(QByteArray, file);
        Bench b(holding({}));
        b.request.skipEmpty = skip;
        b.request.clear = asked.contains(QStringLiteral("clear"));
        b.request.verify = !asked.contains(QStringLiteral("no-verify"));
        b.request.setClock = asked.contains(QStringLiteral("set-clock"));
        if (asked.contains(QStringLiteral("late scan")))
            b.reader.addAfterEnd("D4");
        const ops::CollectResult r = b.run();
        QCOMPARE(int(r.status), int(Status::Done));
        QTRY_COMPARE_WITH_TIMEOUT(b.frames(), frames, 10000);
        QCOMPARE(r.passes, passes);
        QCOMPARE(r.cleared, b.request.clear);
        QCOMPARE(r.verified, b.request.clear && b.request.verify);
        QCOMPARE(r.clockSet, b.request.setClock);
        QVERIFY(b.reader.state().records.empty());
        QCOMPARE(r.skippedEmpty, file.isNull());
        QCOMPARE(r.records, int(file.count("\r\r\n")));
        const QStringList left = QDir(b.dir.path()).entryList(QDir::Files | QDir::Hidden);
        if (file.isNull()) {
            QCOMPARE(r.file, QString());
            QCOMPARE(left, QStringList());
            return;
        }
        QCOMPARE(r.file, b.request.file);
        QCOMPARE(bytesOf(r.file), file);
        QCOMPARE(left, QStringList{QStringLiteral("night.txt")});
    }

    // Each format, byte for byte.
    void formats_data() {
        QTest::addColumn<int>("format");
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("window") << int(files::RecordFormat::Window) << windowLines(kRecords);
        QTest::newRow("lines") << int(files::RecordFormat::Lines) << QByteArray("A1\nB22\nC333\n");
        // The reader's identification last, quoted as any field is.
        QTest::newRow("csv")
            << int(files::RecordFormat::Csv)
            << QByteArray(
                   "reader,port,sequence,record,uploaded,identification\r\n"
                   "\"dock, 1\",PORT,1,A1,2026-03-05T19:04:09+01:00,\"QUAR ZT SERIES  1 "
                   "V2.10, \"\"7\"\"\"\r\n"
                   "\"dock, 1\",PORT,2,\"B\"\"2,\",2026-03-05T19:04:09+01:00,\"QUAR ZT "
                   "SERIES  1 V2.10, \"\"7\"\"\"\r\n"
                   "\"dock, 1\",PORT,3,\xc3\xa9,2026-03-05T19:04:09+01:00,\"QUAR ZT SERIES  "
                   "1 V2.10, \"\"7\"\"\"\r\n"
                   "\"dock, 1\",PORT,4,\"D\"\"4\",2026-03-05T19:04:09+01:00,\"QUAR ZT SERIES  "
                   "1 V2.10, \"\"7\"\"\"\r\n");
        QTest::newRow("csv, a plain identification")
            << int(files::RecordFormat::Csv)
            << QByteArray("reader,port,sequence,record,uploaded,identification\r\n"
                          "\"dock, 1\",PORT,1,A1,2026-03-05T19:04:09+01:00,ZT 7\r\n"
                          "\"dock, 1\",PORT,2,\"B\"\"2,\",2026-03-05T19:04:09+01:00,ZT 7\r\n"
                          "\"dock, 1\",PORT,3,\xc3\xa9,2026-03-05T19:04:09+01:00,ZT 7\r\n"
                          "\"dock, 1\",PORT,4,\"D\"\"4\",2026-03-05T19:04:09+01:00,ZT 7\r\n");
        // The last record scanned after the upload: added by a check pass,
        // numbered on from the file's last.
        QTest::newRow("csv, the last record scanned after the upload")
            << int(files::RecordFormat::Csv)
            << QByteArray("reader,port,sequence,record,uploaded,identification\r\n"
                          "\"dock, 1\",PORT,1,A1,2026-03-05T19:04:09+01:00,ZT 7\r\n"
                          "\"dock, 1\",PORT,2,\"B\"\"2,\",2026-03-05T19:04:09+01:00,ZT 7\r\n"
                          "\"dock, 1\",PORT,3,\xc3\xa9,2026-03-05T19:04:09+01:00,ZT 7\r\n"
                          "\"dock, 1\",PORT,4,\"D\"\"4\",2026-03-05T19:04:09+01:00,ZT 7\r\n");
    }
    void formats() {
        QFETCH(int, format);
        QFETCH(QByteArray, bytes);
        const bool csv = format == int(files::RecordFormat::Csv);
        sim::ReaderState state =
            holding(csv ? std::vector<std::string>{"A1", "B\"2,", "\xe9", "D\"4"} : kRecords);
        const bool late = qstrcmp(QTest::currentDataTag(), "csv, the last record scanned after "
                                                           "the upload") == 0;
        state.identification =
            late || qstrcmp(QTest::currentDataTag(), "csv, a plain identification") == 0
                ? "ZT 7"
                : "QUAR ZT SERIES  1 V2.10, \"7\"";
        if (late)
            state.records.pop_back();
        Bench b(state);
        if (late) {
            b.reader.addAfterEnd("D\"4");
            b.request.clear = true;
        }
        b.request.format = files::RecordFormat(format);
        b.request.csv.reader = QStringLiteral("dock, 1");
        b.request.csv.port = QStringLiteral("PORT");
        b.request.csv.now = [] {
            return QDateTime(QDate(2026, 3, 5), QTime(19, 4, 9), Qt::OffsetFromUTC, 3600);
        };
        const ops::CollectResult r = b.run();
        QCOMPARE(int(r.status), int(Status::Done));
        QCOMPARE(bytesOf(r.file), bytes);
        QCOMPARE(r.passes, late ? 3 : 1);
    }
};

QTEST_GUILESS_MAIN(CollectTest)
#include "collect_test.moc"
