// quar-zt-cli collect's reports: failures on standard error, --report's
// file (refused before contact, or changed while the readers work), and the
// journal's error marks.

#include "cli_process.h"
#include "collect_readers.h"
#include "collected_files.h"
#include "line_text.h"
#include "messages.h"
#include "record_format.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QRegularExpression>
#include <QTest>

#include <functional>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

using testfiles::bytesOf;
using testfiles::recordsOf;
using testfiles::windowLines;

// For Cli::setChildSetup: folder cannot be written, for root too, in a
// mount namespace of the program's own (where the folder's mode is not
// enough). Exit 77 before the program starts where the system allows no such
// thing.
std::function<void()> readOnlyFolder(const QByteArray& folder) {
    // The folder's name is captured by value, because the function runs later, in the child
    // process, when the caller's temporary is long gone.
    return [folder] {
        // For an ordinary user the folder's mode already prevents writing, and making a mount
        // namespace usually needs privileges, so there is nothing to do.
        if (::geteuid() != 0)
            return;
        // The order matters. The process first gets its own mount namespace, then makes every
        // mount private so that nothing below spreads to the system's. The folder is bound onto
        // itself to become a mount point, since only a mount can be remounted read-only. The first
        // call that fails ends the chain. _exit() leaves without running exit handlers or flushing
        // buffers inherited from the test process.
        if (::unshare(CLONE_NEWNS) != 0 ||
            ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount(folder.constData(), folder.constData(), nullptr, MS_BIND, nullptr) != 0 ||
            ::mount(nullptr, folder.constData(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY,
                    nullptr) != 0)
            ::_exit(77);
    };
}

// What is at --report's name (or its folder, for ReadOnly).
enum class At { Nothing, Fifo, Folder, LinkToDevice, LinkToOut, LinkToRecords, ReadOnly };

} // namespace

// Lets At travel in a QVariant, which addColumn<At>() and QFETCH(At, ...) need. The macro has to
// stand outside any namespace.
Q_DECLARE_METATYPE(At)

class CliCollectReportsTest : public QObject {
    Q_OBJECT
private slots:
    // Every failed reader reaches standard error as one line, with or
    // without --json, so that cron mails it and the journal keeps it as one
    // entry; a night without a failure writes nothing there.
    void failuresOnStandardError_data() {
        QTest::addColumn<QString>("readers"); // as Cradles takes them
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<bool>("json");
        // Every mix of readers is tried in both output forms; addRow() formats the row's name as
        // printf does, so the names stay distinct.
        for (const bool json : {false, true}) {
            const char* how = json ? "JSON" : "text";
            QTest::addRow("all done, %s", how) << "dd" << 0 << json;
            QTest::addRow("one of two hangs up, %s", how) << "dh" << 6 << json;
            // Two different failures in one run: the hang-up's 6 is the exit code although the
            // missing port, which alone gives 3, comes first in the list.
            QTest::addRow("a missing port and a hang-up, %s", how) << "mhd" << 6 << json;
        }
    }

    void failuresOnStandardError() {
        QFETCH(QString, readers);
        QFETCH(int, exitCode);
        QFETCH(bool, json);
        Cli cli;
        const Cradles cradles(readers, cli);
        const QString out = cli.path(QStringLiteral("out"));
        QVERIFY(QDir().mkpath(out));
        QStringList args =
            QStringList{"collect", "--out", out, "--name", "{reader}.txt"} + cradles.args;
        if (json)
            args << "--json";
        const CliRun run = cli.run(args);
        QCOMPARE(run.exitCode, exitCode);
        QString expected;
        for (int i = 0; i < readers.size(); ++i) {
            // Every letter but d stands for a reader that fails. The lines are expected in the
            // order of the readers on the command line, whichever fails first.
            if (readers[i] != QLatin1Char('d'))
                expected += failureLine(cradles, i, readers[i], out) + QLatin1Char('\n');
        }
        QCOMPARE(QString::fromUtf8(run.err), expected);
        if (json) {
            // With --json only the exit code in the report is checked; the total line below
            // belongs to the readable report.
            QCOMPARE(jsonOf(run.out).value(QStringLiteral("exit")).toInt(), exitCode);
            return;
        }
        const qsizetype done = readers.count(QLatin1Char('d'));
        // The leading newline requires the total to start a line of its own after the readers'
        // lines. For "mhd" the text sought is "3 readers: 1 done, 2 failed; ".
        const QString total = QStringLiteral("\n%1 readers: %2 done, %3 failed; ")
                                  .arg(readers.size())
                                  .arg(done)
                                  .arg(readers.size() - done);
        QVERIFY2(QString::fromUtf8(run.out).contains(total), run.out.constData());
    }

    // --report FILE: the JSON report replaces FILE whole, the readable one
    // goes to standard output. A report that cannot be written is a failure
    // naming the file, which keeps what it held; the exit is then at least
    // a file error.
    void reportFile_data() {
        QTest::addColumn<QString>("readers");   // as Cradles takes them
        QTest::addColumn<QByteArray>("before"); // the file before the run; empty for none
        QTest::addColumn<bool>("writable");     // the file's folder
        QTest::addColumn<int>("exitCode");
        // An empty "before" means that no file is made in advance, so this row covers a report
        // written where there was none.
        QTest::newRow("a new file") << "d" << QByteArray() << true << 0;
        // A reader that fails does not keep the report from being written: the exit code 6 is the
        // hang-up's, and the old content must still be replaced.
        QTest::newRow("a file replaced") << "dh" << QByteArray("yesterday") << true << 6;
    }

    void reportFile() {
        QFETCH(QString, readers);
        QFETCH(QByteArray, before);
        QFETCH(bool, writable);
        QFETCH(int, exitCode);
        Cli cli;
        const Cradles cradles(readers, cli);
        const QString out = cli.path(QStringLiteral("out"));
        const QString folder = cli.path(QStringLiteral("state"));
        const QString file = folder + QStringLiteral("/last-collect.json");
        QVERIFY(QDir().mkpath(out));
        QVERIFY(QDir().mkpath(folder));
        // Filled only when a file existed before the run, and read again only under that same
        // condition.
        struct stat earlier {};
        if (!before.isEmpty()) {
            QFile f(file);
            QVERIFY(f.open(QIODevice::WriteOnly) && f.write(before) == before.size());
            f.close();
            const QByteArray native = QFile::encodeName(file);
            // A mode that differs from the usual defaults, so that a new file made without copying
            // the old one's mode would be noticed.
            QCOMPARE(::chmod(native.constData(), 0640), 0);
            // Only root may give a file away. In that case the owner and group differ from those
            // of the running process, and the later comparison shows that they were carried over.
            if (::geteuid() == 0)
                QCOMPARE(::chown(native.constData(), 65534, 65534), 0);
            // Taken after chmod and chown, so that it records the state the program finds.
            QCOMPARE(::stat(native.constData(), &earlier), 0);
        }
        if (!writable) {
            // Root writes through a folder's mode: a read-only mount of it
            // holds for root too.
            QVERIFY(QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner));
            cli.setChildSetup(readOnlyFolder(QFile::encodeName(folder)));
        }
        const CliRun run = cli.run(
            QStringList{"collect", "--out", out, "--name", "{reader}.txt", "--report", file} +
            cradles.args);
        QVERIFY(
            QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        if (run.exitCode == 77)
            QSKIP("no mount namespace of its own for the program here");
        QCOMPARE(run.exitCode, exitCode);
        // The readable report on standard output, the failures on standard
        // error, the report's own failure last.
        QVERIFY2(run.out.startsWith((cradles.labels[0] + QStringLiteral("  ")).toUtf8()),
                 run.out.constData());
        // The readable report ends with its total line, even when the JSON report goes to a file.
        QVERIFY2(run.out.endsWith(" records\n"), run.out.constData());
        QString failures;
        for (int i = 0; i < readers.size(); ++i) {
            if (readers[i] != QLatin1Char('d'))
                failures += failureLine(cradles, i, readers[i], out) + QLatin1Char('\n');
        }
        const QString err = QString::fromUtf8(run.err);
        QVERIFY2(err.startsWith(failures), run.err.constData());
        // The report must be the only entry in its folder. Hidden files are listed too, so a
        // temporary file left behind would fail the test.
        QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                 QStringList{QStringLiteral("last-collect.json")});
        if (!writable) {
            QCOMPARE(bytesOf(file), before);
            const QString said = err.mid(failures.size());
            QVERIFY2(
                said.startsWith(
                    QStringLiteral("quar-zt-cli: The report %1 could not be written: ").arg(file)),
                qPrintable(said));
            QVERIFY2(said.endsWith(QLatin1Char('\n')) && said.count(QLatin1Char('\n')) == 1,
                     qPrintable(said));
            return;
        }
        // Once the report has been written, the readers' own failures are all that may stand on
        // standard error.
        QCOMPARE(err, failures);
        const QByteArray written = bytesOf(file);
        QVERIFY(written.endsWith("}\n"));
        if (!before.isEmpty()) {
            // Who may read it stays as it was.
            struct stat now {};
            QCOMPARE(::stat(QFile::encodeName(file).constData(), &now), 0);
            // A new inode number shows that another file took the name, instead of the old one
            // being emptied and rewritten in place, where a reader could have seen half a report.
            QVERIFY(now.st_ino != earlier.st_ino);
            // The mask drops the file type bits of st_mode and keeps the permissions with the
            // set-id and sticky bits.
            QCOMPARE(now.st_mode & 07777, mode_t(0640));
            QCOMPARE(now.st_uid, earlier.st_uid);
            QCOMPARE(now.st_gid, earlier.st_gid);
        }
        const QJsonObject report = jsonOf(written);
        QCOMPARE(report.value(QStringLiteral("exit")).toInt(), exitCode);
        const QJsonArray list = report.value(QStringLiteral("readers")).toArray();
        QCOMPARE(list.size(), int(readers.size()));
        // The report lists the readers in the order in which they were given, not in the order in
        // which they finished.
        for (int i = 0; i < readers.size(); ++i)
            QCOMPARE(list.at(i).toObject().value(QStringLiteral("port")).toString(),
                     cradles.devices[i]);
    }

    // A report that can never be written, or that can be one of the run's
    // own files however it is reached, is refused before any reader is
    // contacted: nothing is sent, made or replaced, and the report is not
    // written either.
    void reportRefused_data() {
        QTest::addColumn<QString>("name");   // --name
        QTest::addColumn<QString>("report"); // OUT: --out, STATE: a folder beside it
        QTest::addColumn<At>("at");          // what is at STATE/r.json
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("said"); // REPORT: the report as given, absolute
        // The texts in the "said" column are regular expressions. REPORT and OUT in them are
        // replaced by escaped paths once the test's folders are known.
        const QString cannot = QStringLiteral("The report REPORT cannot be written: %1");
        const QString notPlain = cannot.arg(QStringLiteral("not a regular file"));
        QTest::newRow("a named pipe") << "r.txt"
                                      << "STATE/r.json" << At::Fifo << 7 << notPlain;
        QTest::newRow("a folder") << "r.txt"
                                  << "STATE/r.json" << At::Folder << 7 << notPlain;
        // Two reasons are accepted, as the answer can depend on whether the user running the test
        // may write to the device.
        QTest::newRow("a device") << "r.txt"
                                  << "/dev/null" << At::Nothing << 7
                                  << "The report /dev/null cannot be written: "
                                     "(not a regular file|Permission denied)";
        QTest::newRow("a link to a device") << "r.txt"
                                            << "STATE/r.json" << At::LinkToDevice << 7 << notPlain;
        QTest::newRow("a missing folder") << "r.txt"
                                          << "STATE/missing/r.json" << At::Nothing << 7
                                          << cannot.arg("No such file or directory");
        // Here too the reason depends on the user: the folder's mode stops an ordinary user, the
        // read-only mount stops root.
        QTest::newRow("a folder that cannot be written")
            << "r.txt"
            << "STATE/r.json" << At::ReadOnly << 7
            << cannot.arg("(Permission denied|Read-only file system)");
        const QString own = QStringLiteral("--report REPORT can be the name of a file of records "
                                           "that --name %1 makes in OUT; give the report a name "
                                           "of its own");
        QTest::newRow("the records' own name")
            << "r.json"
            << "OUT/r.json" << At::Nothing << 2 << own.arg("r.json");
        // No r.json exists yet, but a collect run may move on to names such as r-2.json when one
        // is taken, so those count as the run's own too.
        QTest::newRow("a next free name")
            << "r.json"
            << "OUT/r-2.json" << At::Nothing << 2 << own.arg("r.json");
        QTest::newRow("what a failure keeps")
            << "r.json"
            << "OUT/r.json.partial-2" << At::Nothing << 2 << own.arg("r.json");
        // The state folder lies beside the out folder, so this path leads to OUT/r.json although
        // its text does not begin with OUT. Comparing the names as strings would miss it.
        QTest::newRow("another way to the folder")
            << "r.json"
            << "STATE/..//out/./r.json" << At::Nothing << 2 << own.arg("r.json");
        // STATE/r.json is a link to the out folder here, so the last part of the path names a file
        // inside OUT.
        QTest::newRow("a link to the folder")
            << "r.json"
            << "STATE/r.json/r.json" << At::LinkToOut << 2 << own.arg("r.json");
        QTest::newRow("a link to the records' name")
            << "r.json"
            << "STATE/r.json" << At::LinkToRecords << 2 << own.arg("r.json");
        // What {id} will be is known only after a reader has answered, so any text in its place
        // has to count as possible: "last-collect" fits. The braces are escaped because they have
        // a meaning in a regular expression.
        QTest::newRow("any identification") << "{id}.json"
                                            << "OUT/last-collect.json" << At::Nothing << 2
                                            << own.arg(QRegularExpression::escape("{id}.json"));
        // LABEL becomes the file name of the reader's port, which is known before contact. Only
        // what follows it and the hyphen is then left open.
        QTest::newRow("the reader's name") << "{reader}-{id}"
                                           << "OUT/LABEL-x.y-3.json" << At::Nothing << 2
                                           << own.arg(QRegularExpression::escape("{reader}-{id}"));
    }

    void reportRefused() {
        QFETCH(QString, name);
        QFETCH(QString, report);
        QFETCH(At, at);
        QFETCH(int, exitCode);
        QFETCH(QString, said);
        Readers readers(1);
        Cli cli;
        const QString out = cli.path(QStringLiteral("out"));
        const QString state = cli.path(QStringLiteral("state"));
        QVERIFY(QDir().mkpath(out));
        QVERIFY(QDir().mkpath(state));
        const QString placed = state + QStringLiteral("/r.json");
        const QByteArray native = QFile::encodeName(placed);
        switch (at) {
        case At::Fifo:
            // Opening a named pipe for writing normally waits for someone to read it, so a program
            // that simply tried would hang here.
            QCOMPARE(::mkfifo(native.constData(), 0600), 0);
            break;
        case At::Folder:
            QVERIFY(QDir().mkpath(placed));
            break;
        case At::LinkToDevice:
            QVERIFY(QFile::link(QStringLiteral("/dev/null"), placed));
            break;
        case At::LinkToOut:
            QVERIFY(QFile::link(out, placed));
            break;
        case At::LinkToRecords:
            // The link dangles, since no records have been made yet. Checking only whether its
            // target exists would not reveal where a write through it would land.
            QVERIFY(QFile::link(out + QStringLiteral("/r.json"), placed));
            break;
        case At::ReadOnly:
            // The mode is for an ordinary user, the child setup for root, who is not held back by
            // the mode.
            QVERIFY(QFile::setPermissions(state, QFile::ReadOwner | QFile::ExeOwner));
            cli.setChildSetup(readOnlyFolder(QFile::encodeName(state)));
            break;
        case At::Nothing:
            break;
        }
        const QString label = QFileInfo(readers.port(0)).fileName();
        // Both strings are local copies of the row's data, so replacing in place leaves the table
        // alone.
        report.replace(QLatin1String("OUT"), out)
            .replace(QLatin1String("STATE"), state)
            .replace(QLatin1String("LABEL"), label);
        // The paths are escaped because the expected text is matched as a pattern, where a dot in
        // a folder's name would match any character.
        said.replace(QLatin1String("REPORT"),
                     QRegularExpression::escape(QFileInfo(report).absoluteFilePath()))
            .replace(QLatin1String("OUT"), QRegularExpression::escape(out));
        // A refusal with exit code 2 quotes the option as it was typed, not the absolute path. The
        // start of the text is therefore rebuilt from the report's own spelling, and the rest from
        // " can be" on is kept.
        if (exitCode == 2)
            said = QRegularExpression::escape(QStringLiteral("--report ") + report) +
                   said.mid(said.indexOf(QLatin1String(" can be")));
        const CliRun run =
            cli.run(QStringList{"collect", "--out", out, "--name", name, "--report", report} +
                    readers.portArgs());
        // Write permission comes back before any check below can leave the function early, so the
        // folder is not left locked.
        QVERIFY(
            QFile::setPermissions(state, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        // 77 comes from readOnlyFolder() and means that the program never started, so there is
        // nothing to judge.
        if (run.exitCode == 77)
            QSKIP("no mount namespace of its own for the program here");
        QCOMPARE(run.exitCode, exitCode);
        // Anchored at both ends, so exactly this one message may stand on standard error.
        QVERIFY2(QRegularExpression(QStringLiteral("^quar-zt-cli: %1\n$").arg(said))
                     .match(QString::fromUtf8(run.err))
                     .hasMatch(),
                 run.err.constData());
        // Not a single byte reached the reader, which proves that the refusal came before contact
        // and not after a finished collection.
        QVERIFY(readers[0].received().empty());
        QCOMPARE(QDir(out).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                 QStringList());
        const QFileInfo there(placed);
        // A link placed at the name must still be a link, and in the other cases none may have
        // appeared.
        QCOMPARE(there.isSymLink(),
                 at == At::LinkToDevice || at == At::LinkToOut || at == At::LinkToRecords);
        // In no row is a plain file put at this name, so finding one would mean that the refused
        // report was written after all.
        QCOMPARE(there.exists() && there.isFile() && !there.isSymLink(), false);
        if (at == At::Fifo) {
            struct stat st {};
            // lstat() looks at the entry itself without following or opening it, which is enough
            // to tell that the pipe was left in place.
            QCOMPARE(::lstat(native.constData(), &st), 0);
            QVERIFY(S_ISFIFO(st.st_mode));
        }
    }

    // What comes at the report's name while the readers work is looked at
    // again: a device or a pipe is never replaced by a plain file, nor are
    // the records of the run, whatever leads there. The readers are done; the
    // run is a file error.
    void reportChangedDuringRun_data() {
        QTest::addColumn<At>("at");
        QTest::addColumn<QString>("reason"); // RECORDS: the reader's file
        QTest::newRow("a named pipe") << At::Fifo << "not a regular file";
        QTest::newRow("a link to a device") << At::LinkToDevice << "not a regular file";
        // Only this reason names a file; RECORDS is replaced in the test by the path of the
        // records.
        QTest::newRow("a link to the records")
            << At::LinkToRecords << "RECORDS is a file of records this run made";
    }

    void reportChangedDuringRun() {
        QFETCH(At, at);
        QFETCH(QString, reason);
        Readers readers(1, 200, true); // the upload takes seconds
        Cli cli;
        const QString out = cli.path(QStringLiteral("out"));
        QVERIFY(QDir().mkpath(out));
        const QString report = cli.path(QStringLiteral("last-collect.json"));
        const QString records = out + QStringLiteral("/r.txt");
        cli.start(QStringList{"collect", "--out", out, "--name", "r.txt", "--report", report} +
                  readers.portArgs());
        // Contact starts only after the first check of the report's name, so once this command has
        // arrived that check has passed with nothing at the name. What is placed now can be caught
        // only by a second look before writing.
        QVERIFY(readers[0].waitFor(
            [](const std::string& got) { return got.find("lr\r") != std::string::npos; }));
        const QByteArray native = QFile::encodeName(report);
        if (at == At::Fifo)
            QCOMPARE(::mkfifo(native.constData(), 0600), 0);
        else
            QVERIFY(QFile::link(at == At::LinkToDevice ? QStringLiteral("/dev/null") : records,
                                report));
        const CliRun run = cli.finish();
        // The reader itself succeeds; the 7 comes from the report alone.
        QCOMPARE(run.exitCode, 7);
        // The two-argument arg() fills both places in one step, so a percent sign in the report's
        // path could not be taken for a place marker.
        QCOMPARE(QString::fromUtf8(run.err),
                 QStringLiteral("quar-zt-cli: The report %1 could not be written: %2\n")
                     .arg(report, QString(reason).replace(QLatin1String("RECORDS"), records)));
        // The records must be complete and unchanged. Had the report been written through the
        // link, it would have taken their place.
        QCOMPARE(bytesOf(records), windowLines(recordsOf(1, 200)));
        struct stat st {};
        QCOMPARE(::lstat(native.constData(), &st), 0);
        // The pipe is still a pipe and the link still a link, so the report was not moved over
        // either of them.
        QVERIFY(at == At::Fifo ? S_ISFIFO(st.st_mode) : S_ISLNK(st.st_mode));
        // No hidden file beginning with the report's name may remain beside it after the failed
        // write.
        QCOMPARE(QDir(cli.path(QString()))
                     .entryList(QStringList{QStringLiteral(".last-collect*")},
                                QDir::AllEntries | QDir::Hidden),
                 QStringList());
    }

    // Failure lines are marked as errors for the journal (systemd's "<3>")
    // only when standard error is the stream JOURNAL_STREAM names; the
    // report on standard output never is.
    void journalPrefix_data() {
        QTest::addColumn<QString>("stream"); // err: standard error's; other: another file's
        QTest::addColumn<bool>("json");
        QTest::addColumn<bool>("marked");
        QTest::newRow("standard error's") << "err" << false << true;
        QTest::newRow("standard error's, JSON") << "err" << true << true;
        QTest::newRow("another file's") << "other" << false << false;
        // A value that is not in the form of two numbers must simply lead to unmarked lines, not
        // to a failure of the run.
        QTest::newRow("not device:inode") << "x:y" << false << false;
        QTest::newRow("unset") << "" << false << false;
    }

    void journalPrefix() {
        QFETCH(QString, stream);
        QFETCH(bool, json);
        QFETCH(bool, marked);
        Cli cli;
        // One reader that is done and one missing port: exactly one failure line, and the exit
        // code 3.
        const Cradles cradles(QStringLiteral("dm"), cli);
        const QString out = cli.path(QStringLiteral("out"));
        QVERIFY(QDir().mkpath(out));
        const QString errFile = cli.path(QStringLiteral("stderr.txt"));
        const QString otherFile = cli.path(QStringLiteral("other.txt"));
        // Both files have to exist before their numbers are read, and existing side by side they
        // cannot share an inode.
        for (const QString& name : {errFile, otherFile}) {
            QFile f(name);
            QVERIFY(f.open(QIODevice::WriteOnly));
        }
        // Gives the form systemd uses for JOURNAL_STREAM, device and inode as decimal numbers
        // joined by a colon.
        const auto deviceInode = [](const QString& name) {
            struct stat st {};
            if (::stat(QFile::encodeName(name).constData(), &st) != 0)
                return QString();
            return QStringLiteral("%1:%2").arg(qulonglong(st.st_dev)).arg(qulonglong(st.st_ino));
        };
        QProcessEnvironment env = cli.process().processEnvironment();
        // The test may itself run under systemd and inherit the variable, which would spoil the
        // row in which it has to be unset.
        env.remove(QStringLiteral("JOURNAL_STREAM"));
        if (stream == QLatin1String("err"))
            env.insert(QStringLiteral("JOURNAL_STREAM"), deviceInode(errFile));
        else if (stream == QLatin1String("other"))
            env.insert(QStringLiteral("JOURNAL_STREAM"), deviceInode(otherFile));
        else if (!stream.isEmpty())
            env.insert(QStringLiteral("JOURNAL_STREAM"), stream);
        cli.process().setProcessEnvironment(env);
        // Emptying an existing file keeps its inode, so the value computed above still names the
        // stream the program gets. The messages are therefore read from this file and not from
        // run.err.
        cli.process().setStandardErrorFile(errFile); // the same file, emptied
        QStringList args = QStringList{"collect", "--out", out} + cradles.args;
        if (json)
            args << "--json";
        const CliRun run = cli.run(args);
        QCOMPARE(run.exitCode, 3);
        // The missing port is the second reader, hence index 1. Comparing the whole file shows
        // that the mark stands once, at the very start of the line.
        QCOMPARE(QString::fromUtf8(bytesOf(errFile)),
                 (marked ? QStringLiteral("<3>") : QString()) +
                     failureLine(cradles, 1, QLatin1Char('m'), out) + QLatin1Char('\n'));
        // No "<" at all may appear on standard output, whichever form the report has and whether
        // or not the errors are marked.
        QVERIFY2(!run.out.contains('<'), run.out.constData());
    }
};

// As no window is used, a QCoreApplication is enough here, and the tests can run on a machine
// without a display.
QTEST_GUILESS_MAIN(CliCollectReportsTest)
#include "cli_collect_reports_test.moc"
