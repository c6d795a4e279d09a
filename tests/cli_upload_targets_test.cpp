// Where quar-zt-cli's upload may go: a target checked before the port is
// opened, standard output under its names, a link kept a link, an earlier
// file kept when an upload fails, and what a full output, a file-size limit
// or a reader that never ends leaves.

#include "cli_process.h"
#include "cli_records.h"
#include "line_text.h"
#include "sim_reader.h"

#include <QDir>
#include <QFile>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTest>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

// What the whole folder holds, sorted, hidden files too.
QStringList folderEntries(const QString& folder) {
    return QDir(folder).entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

} // namespace

// What is put at the upload file's name before the run.
enum class Placed { Nothing, Folder, Fifo, LinkToDevice };
Q_DECLARE_METATYPE(Placed)

class CliUploadTargetsTest : public QObject {
    Q_OBJECT
private slots:
    // The upload file is checked before the port is opened: what cannot
    // become a plain file of records is refused, nothing is opened or left
    // there, and the reader hears nothing.
    void uploadTargetRefused_data() {
        QTest::addColumn<QString>("target");
        QTest::addColumn<Placed>("placed");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("message"); // pattern for the JSON message
        const QString notCreated = QStringLiteral("The upload file %1 could not be created: %2");
        // Not a plain file; /dev itself is refused to a user who may not write there.
        const QString notPlain = QStringLiteral("(not a regular file|Permission denied)");
        QTest::newRow("empty name")
            << "" << Placed::Nothing << 2 << "upload needs a file name \\(- for standard output\\)";
        QTest::newRow("missing folder")
            << "missing/out.txt" << Placed::Nothing << 7
            << notCreated.arg("missing/out\\.txt", "No such file or directory");
        QTest::newRow("folder") << "out" << Placed::Folder << 7
                                << notCreated.arg("out", "not a regular file");
        QTest::newRow("named pipe, nobody reading")
            << "out" << Placed::Fifo << 7 << notCreated.arg("out", "not a regular file");
        QTest::newRow("device") << "/dev/null" << Placed::Nothing << 7
                                << notCreated.arg("/dev/null", notPlain);
        QTest::newRow("link to a device")
            << "out" << Placed::LinkToDevice << 7 << notCreated.arg("out", notPlain);
        QTest::newRow("standard error")
            << "/dev/stderr" << Placed::Nothing << 2
            << "the upload file /dev/stderr is standard error, which carries the messages";
        const QString longName = QString(300, QLatin1Char('a'));
        QTest::newRow("name too long")
            << longName << Placed::Nothing << 7 << notCreated.arg(longName, "File name too long");
    }

    void uploadTargetRefused() {
        QFETCH(QString, target);
        QFETCH(Placed, placed);
        QFETCH(int, exitCode);
        QFETCH(QString, message);
        sim::ReaderState state;
        state.records = sampleRecords(3);
        sim::SimReader sim(state);
        quick(sim);
        Cli cli;
        const QByteArray at = QFile::encodeName(cli.path(QStringLiteral("out")));
        switch (placed) {
        case Placed::Nothing:
            break;
        case Placed::Folder:
            QCOMPARE(::mkdir(at.constData(), 0755), 0);
            break;
        case Placed::Fifo:
            QCOMPARE(::mkfifo(at.constData(), 0644), 0);
            break;
        case Placed::LinkToDevice:
            QCOMPARE(::symlink("/dev/null", at.constData()), 0);
            break;
        }
        const QStringList before = folderEntries(cli.path(QString()));
        const CliRun run =
            cli.run({"upload", target, "--json", "--port", QString::fromStdString(sim.portName())});
        QVERIFY2(run.exitCode == exitCode, run.out.constData());
        const QJsonObject got = jsonOf(run.out);
        QCOMPARE(got.value(QStringLiteral("status")).toString(),
                 exitCode == 2 ? QStringLiteral("usage") : QStringLiteral("file-error"));
        const QString said = got.value(QStringLiteral("message")).toString();
        QVERIFY2(
            QRegularExpression(QRegularExpression::anchoredPattern(message)).match(said).hasMatch(),
            qPrintable(said));
        QVERIFY2(sim.received().empty(), qPrintable(framesOf(sim)));
        QCOMPARE(folderEntries(cli.path(QString())), before);
    }

    // Standard output under any of its names takes the records, as "-"
    // does; the messages go to standard error.
    void uploadToStandardOutputByName_data() {
        QTest::addColumn<QString>("target");
        QTest::newRow("/dev/stdout") << "/dev/stdout";
        QTest::newRow("/proc/self/fd/1") << "/proc/self/fd/1";
        QTest::newRow("the redirected file's own name") << "records.txt";
    }

    void uploadToStandardOutputByName() {
        QFETCH(QString, target);
        sim::ReaderState state;
        state.records = sampleRecords(3);
        sim::SimReader sim(state);
        quick(sim);
        Cli cli;
        cli.process().setStandardOutputFile(cli.path(QStringLiteral("records.txt")));
        const CliRun run =
            cli.run({"upload", target, "--port", QString::fromStdString(sim.portName())});
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(fileBytes(cli.path(QStringLiteral("records.txt"))), linesOf(state.records));
        QCOMPARE(QString::fromUtf8(run.err),
                 QStringLiteral("Upload Complete\nRecords: 3\nFile: %1\n").arg(target));
        QCOMPARE(folderEntries(cli.path(QString())), QStringList{QStringLiteral("records.txt")});
    }

    // A link stays a link: the file it leads to gets the records, also one
    // that is not there yet.
    void uploadThroughALink_data() {
        QTest::addColumn<bool>("dangling");
        QTest::newRow("to a file") << false;
        QTest::newRow("to nothing yet") << true;
    }

    void uploadThroughALink() {
        QFETCH(bool, dangling);
        sim::ReaderState state;
        state.records = sampleRecords(3);
        sim::SimReader sim(state);
        quick(sim);
        Cli cli;
        QVERIFY(QDir().mkpath(cli.path(QStringLiteral("data"))));
        if (!dangling)
            QVERIFY(
                writeFile(cli.path(QStringLiteral("data/real.txt")), linesOf(sampleRecords(7))));
        QVERIFY(QFile::link(QStringLiteral("data/real.txt"), cli.path(QStringLiteral("out.txt"))));
        const CliRun run =
            cli.run({"upload", "out.txt", "--port", QString::fromStdString(sim.portName())});
        QCOMPARE(run.exitCode, 0);
        const QFileInfo link(cli.path(QStringLiteral("out.txt")));
        QVERIFY(link.isSymLink());
        QCOMPARE(link.symLinkTarget(),
                 QFileInfo(cli.path(QStringLiteral("data/real.txt"))).absoluteFilePath());
        QCOMPARE(fileBytes(cli.path(QStringLiteral("data/real.txt"))), linesOf(state.records));
        QCOMPARE(folderEntries(cli.path(QStringLiteral("data"))),
                 QStringList{QStringLiteral("real.txt")});
    }

    // An upload that fails leaves an earlier file byte for byte as it was;
    // the records received are beside it, and the JSON says where.
    void failedUploadKeepsTheEarlierFile_data() {
        QTest::addColumn<bool>("hangUp"); // else the third reply is cut short
        QTest::newRow("hang-up") << true;
        QTest::newRow("reply cut short") << false;
    }

    void failedUploadKeepsTheEarlierFile() {
        QFETCH(bool, hangUp);
        sim::ReaderState state;
        state.records = sampleRecords(5);
        sim::SimReader sim(state);
        quick(sim);
        sim::Fault fault;
        fault.hangUp = hangUp;
        fault.cutAfter = 1;
        sim.setFault("l", fault, 2);
        Cli cli;
        const QString file = cli.path(QStringLiteral("out.txt"));
        const QByteArray earlier = linesOf({"EARLIER1", "EARLIER2", "EARLIER3"});
        QVERIFY(writeFile(file, earlier));
        const QString device = QString::fromStdString(sim.portName());
        const CliRun run = cli.run({"upload", "out.txt", "--json", "--port", device});
        QCOMPARE(run.exitCode, 6);
        QCOMPARE(fileBytes(file), earlier);
        const QString partial = QFileInfo(file).canonicalFilePath() + QStringLiteral(".partial");
        QCOMPARE(fileBytes(partial), linesOf(sampleRecords(2)));
        const QJsonObject got = jsonOf(run.out);
        QCOMPARE(got.value(QStringLiteral("status")).toString(),
                 QStringLiteral("communication-error"));
        QCOMPARE(got.value(QStringLiteral("partialFile")).toString(), partial);
        QCOMPARE(got.value(QStringLiteral("records")).toInt(), 2);
        QVERIFY2(got.value(QStringLiteral("detail")).toString().contains(device),
                 run.out.constData());
        QCOMPARE(folderEntries(cli.path(QString())),
                 (QStringList{QStringLiteral("out.txt"), QStringLiteral("out.txt.partial")}));
    }

    // What standard output cannot take is a failure: the run does not end
    // as done, and says why on standard error. One closed when the program
    // started is said so, and nothing else takes its place.
    void outputFailure_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<bool>("closed"); // else a full disk
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("said"); // on standard error
        const QString noSpace =
            QStringLiteral("quar-zt-cli: cannot write to standard output: No space left on "
                           "device\n");
        const QString closed = QStringLiteral(
            "quar-zt-cli: cannot write to standard output: it was closed when the program "
            "started\n");
        QTest::newRow("identify") << QStringList{"identify"} << false << 7 << noSpace;
        QTest::newRow("identify, JSON")
            << QStringList{"identify", "--json"} << false << 7 << noSpace;
        QTest::newRow("upload -") << QStringList{"upload", "-"} << false << 7
                                  << "The upload file standard output could not be written: No "
                                     "space left on device\n";
        QTest::newRow("identify, closed") << QStringList{"identify"} << true << 7 << closed;
        QTest::newRow("identify, JSON, closed")
            << QStringList{"identify", "--json"} << true << 7 << closed;
        QTest::newRow("upload -, closed")
            << QStringList{"upload", "-"} << true << 2
            << "quar-zt-cli: the upload file - is standard output, which was closed when the "
               "program started\n";
    }

    void outputFailure() {
        QFETCH(QStringList, args);
        QFETCH(bool, closed);
        QFETCH(int, exitCode);
        QFETCH(QString, said);
        sim::ReaderState state;
        state.records = sampleRecords(3);
        sim::SimReader sim(state);
        quick(sim);
        Cli cli;
        if (closed)
            cli.setChildSetup([] { ::close(STDOUT_FILENO); });
        else
            cli.process().setStandardOutputFile(QStringLiteral("/dev/full"));
        const CliRun run =
            cli.run(args << QStringLiteral("--port") << QString::fromStdString(sim.portName()));
        QVERIFY2(run.exitCode == exitCode, run.err.constData());
        QVERIFY2(QString::fromUtf8(run.err).contains(said), run.err.constData());
        if (closed && exitCode == 2)
            QVERIFY(sim.received().empty());
        QVERIFY(portReleased(sim));
        QVERIFY(noLockLeft(sim));
    }

    // A file-size limit ends the upload with the system's reason: the file
    // holds the whole lines that fitted, and the run ends in order.
    void fileSizeLimit() {
        sim::ReaderState state;
        state.records = sampleRecords(20); // 17 bytes a line
        sim::SimReader sim(state);
        quick(sim);
        Cli cli;
        cli.setChildSetup([] {
            const rlimit limit{200, 200};
            ::setrlimit(RLIMIT_FSIZE, &limit);
        });
        const CliRun run = cli.run(
            {"upload", "out.txt", "--json", "--port", QString::fromStdString(sim.portName())});
        QVERIFY2(run.exitCode == 7, run.err.constData());
        const QJsonObject got = jsonOf(run.out);
        QCOMPARE(got.value(QStringLiteral("status")).toString(), QStringLiteral("file-error"));
        QVERIFY2(got.value(QStringLiteral("message")).toString().contains("File too large"),
                 run.out.constData());
        // The reason once; the detail names the device.
        QCOMPARE(got.value(QStringLiteral("detail")).toString(),
                 QStringLiteral("Device: ") + QString::fromStdString(sim.portName()));
        QCOMPARE(got.value(QStringLiteral("records")).toInt(), 200 / 17);
        QCOMPARE(fileBytes(cli.path(QStringLiteral("out.txt"))), linesOf(sampleRecords(200 / 17)));
        QVERIFY(portReleased(sim));
        QVERIFY(noLockLeft(sim));
    }

    // A reader that never says END is stopped at the count limit, said as
    // such, with every record received in the file.
    void countLimit() {
        sim::SimReader sim;
        sim.setByteTime(0us);
        sim.setTurnaround(0us);
        sim.setFault("l", replyWith("REC\r", true));
        Cli cli;
        const CliRun run = cli.run(
            {"upload", "out.txt", "--json", "--port", QString::fromStdString(sim.portName())});
        QVERIFY2(run.exitCode == 8, run.err.constData());
        const QJsonObject got = jsonOf(run.out);
        QCOMPARE(got.value(QStringLiteral("status")).toString(), QStringLiteral("count-limit"));
        QCOMPARE(got.value(QStringLiteral("records")).toInt(), 32768);
        const QByteArray line = files::recordLine("REC");
        QCOMPARE(fileBytes(cli.path(QStringLiteral("out.txt"))), line.repeated(32768));
    }
};

QTEST_GUILESS_MAIN(CliUploadTargetsTest)
#include "cli_upload_targets_test.moc"
