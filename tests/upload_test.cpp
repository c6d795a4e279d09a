// Uploading every record into the upload file.

#include "messages.h"
#include "record_format.h"
#include "window_fixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <condition_variable>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {
const QString kComplete = QString::fromLatin1(words::messages::uploadComplete);
const QString kCommError = QString::fromLatin1(words::messages::commError);

sim::ReaderState withRecords(std::vector<std::string> records) {
    sim::ReaderState s;
    s.records = std::move(records);
    return s;
}

QByteArray line(const QByteArray& record) {
    return files::recordLine(record);
}

QByteArray fileBytes(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return "<missing>";
    return f.readAll();
}

QString notCreated(const QString& path, const char* reason) {
    return QString::fromLatin1(words::messages::uploadFileNotCreated)
        .arg(path, QString::fromLocal8Bit(reason));
}

// Reads a named pipe, from the start or only after a delay, on a thread of
// its own, and keeps whatever is written into it.
class PipeReader {
public:
    PipeReader(const QByteArray& path, std::chrono::seconds after) {
        if (after.count() == 0)
            m_fd = ::open(path.constData(), O_RDONLY | O_NONBLOCK);
        m_thread = std::thread([this, path, after] {
            std::unique_lock lock(m_mutex);
            const auto stopped = [this] { return m_stop; };
            if (m_fd < 0) {
                if (m_done.wait_for(lock, after, stopped))
                    return;
                m_fd = ::open(path.constData(), O_RDONLY | O_NONBLOCK);
            }
            while (m_fd >= 0 && !m_done.wait_for(lock, 10ms, stopped)) {
                char buffer[4096];
                const ssize_t n = ::read(m_fd, buffer, sizeof buffer);
                if (n > 0)
                    m_received.append(buffer, n);
            }
        });
    }
    ~PipeReader() {
        stop();
        if (m_fd >= 0)
            ::close(m_fd);
    }
    QByteArray received() {
        stop();
        return m_received;
    }

private:
    void stop() {
        {
            std::lock_guard lock(m_mutex);
            m_stop = true;
        }
        m_done.notify_all();
        if (m_thread.joinable())
            m_thread.join();
    }
    std::mutex m_mutex;
    std::condition_variable m_done;
    bool m_stop = false;
    int m_fd = -1;
    QByteArray m_received;
    std::thread m_thread;
};

struct Upload : WindowFixture {
    explicit Upload(sim::ReaderState s = {}) : WindowFixture(std::move(s)) {
        path = dir.filePath(QStringLiteral("upload.txt"));
        dialogs.savePath = path;
    }
    QTemporaryDir dir;
    QString path;
};
} // namespace

class UploadTest : public QObject {
    Q_OBJECT
public:
    static void initMain() { QStandardPaths::setTestModeEnabled(true); }

private slots:
    void recordLineBytes_data() {
        QTest::addColumn<int>("length");
        QTest::addColumn<int>("spaces");
        QTest::newRow("empty") << 0 << 0;
        QTest::newRow("3") << 3 << 11;
        QTest::newRow("13") << 13 << 1;
        QTest::newRow("14") << 14 << 0;
        QTest::newRow("15") << 15 << 13;
        QTest::newRow("28") << 28 << 0;
        QTest::newRow("500") << 500 << 4;
    }
    void recordLineBytes() {
        QFETCH(int, length);
        QFETCH(int, spaces);
        const QByteArray record(length, 'r');
        QCOMPARE(files::recordLine(record), record + QByteArray(spaces, ' ') + "\r\r\n");
    }

    void uploadsEveryRecord() {
        Upload u(withRecords({"ABC", std::string(13, 'd'), std::string(14, 'e'),
                              std::string(15, 'f'), "", "END ", "end", "ENDX"}));
        u.w().Command8_Click();
        QCOMPARE(u.dialogs.messages, QStringList{kComplete});
        const QByteArray expected = QByteArray::fromHex("414243"
                                                        "2020202020202020202020"
                                                        "0d0d0a") +
                                    line(QByteArray(13, 'd')) + line(QByteArray(14, 'e')) +
                                    line(QByteArray(15, 'f')) + "\r\r\n" + line("END ") +
                                    line("end") + line("ENDX");
        QCOMPARE(fileBytes(u.path), expected);
        QCOMPARE(u.w().uploadFile(), u.path);
        QCOMPARE(u.c().Label12->text(), QStringLiteral("Records Uploaded: 00008"));
        QVERIFY(u.c().Label12->isHidden());
        QTRY_COMPARE(framesOf(u.reader1),
                     QStringLiteral("V\\r p\\r lr\\r") + QStringLiteral(" l\\r").repeated(9));
        QVERIFY(u.portReleased(u.reader1));

        const ui::SaveRequest& r = u.dialogs.saveRequests.at(0);
        QCOMPARE(r.fileName, QStringLiteral("upload.txt"));
        QCOMPARE(r.defaultSuffix, QStringLiteral("txt"));
        QCOMPARE(r.filter, QStringLiteral("Text (*.txt)"));
        QVERIFY(r.confirmOverwrite);
    }

    // A reply of 500 characters is a whole record only when its CR comes
    // next; a longer one would be cut in two and the next record lose its
    // head, so it ends the upload as a failed exchange.
    void longRecord_data() {
        QTest::addColumn<int>("length");
        QTest::newRow("500, then its CR") << 500;
        QTest::newRow("501") << 501;
        QTest::newRow("600") << 600;
    }
    void longRecord() {
        QFETCH(int, length);
        Upload u(withRecords({"A", std::string(length, 'x'), "next"}));
        u.w().Command8_Click();
        if (length == 500) {
            QCOMPARE(u.dialogs.messages, QStringList{kComplete});
            QCOMPARE(fileBytes(u.path), line("A") + line(QByteArray(500, 'x')) + line("next"));
            return;
        }
        QCOMPARE(u.dialogs.messages, QStringList{kCommError});
        QVERIFY2(u.dialogs.details.value(0).contains(QLatin1String(words::messages::recordTooLong)),
                 qPrintable(u.dialogs.details.value(0)));
        QCOMPARE(fileBytes(u.path), line("A"));
        QVERIFY(u.c().Label12->isHidden());
        QVERIFY(u.portReleased(u.reader1));
    }

    // A failed upload leaves the file of an earlier one exactly as it was;
    // what came is kept beside it, and the message's detail says where.
    void earlierFileSurvivesFailure() {
        Upload u(withRecords({"A1", "B2", "C3"}));
        u.reader1.setFault("l", replyWith("C"), 2, 1);
        QFile earlier(u.path);
        QVERIFY(earlier.open(QIODevice::WriteOnly));
        earlier.write(line("OLD"));
        earlier.close();
        u.w().Command8_Click();
        QCOMPARE(u.dialogs.messages, QStringList{kCommError});
        const QString partial = u.path + QStringLiteral(".partial");
        QCOMPARE(u.dialogs.details.value(0),
                 QStringLiteral("Device: %1\n").arg(QString::fromStdString(u.reader1.portName())) +
                     QString::fromLatin1(words::messages::recordsKept).arg(partial, u.path));
        QCOMPARE(fileBytes(u.path), line("OLD"));
        QCOMPARE(fileBytes(partial), line("A1") + line("B2"));
    }

    // An upload onto a file already there replaces its bytes, not who may
    // read it: its mode, and as root its owner and group.
    void replacedFileKeepsItsAccess_data() {
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("otherOwner"); // nobody's, where the suite may give it away
        QTest::newRow("0600") << 0600 << false;
        QTest::newRow("0640, nobody's") << 0640 << true;
        QTest::newRow("0604, nobody's") << 0604 << true;
    }
    void replacedFileKeepsItsAccess() {
        QFETCH(int, mode);
        QFETCH(bool, otherOwner);
        Upload u(withRecords({"A1", "B2"}));
        QFile earlier(u.path);
        QVERIFY(earlier.open(QIODevice::WriteOnly));
        earlier.write(line("OLD"));
        earlier.close();
        const QByteArray path = QFile::encodeName(u.path);
        QCOMPARE(::chmod(path.constData(), mode_t(mode)), 0);
        struct stat before {};
        QCOMPARE(::stat(path.constData(), &before), 0);
        if (otherOwner && ::geteuid() == 0) {
            QCOMPARE(::chown(path.constData(), 65534, 65534), 0);
            QCOMPARE(::stat(path.constData(), &before), 0);
        }
        u.w().Command8_Click();
        QCOMPARE(u.dialogs.messages, QStringList{kComplete});
        QCOMPARE(fileBytes(u.path), line("A1") + line("B2"));
        struct stat after {};
        QCOMPARE(::stat(path.constData(), &after), 0);
        QVERIFY(after.st_ino != before.st_ino); // a new file took the name
        QCOMPARE(after.st_mode & 07777, mode_t(mode));
        QCOMPARE(after.st_uid, before.st_uid);
        QCOMPARE(after.st_gid, before.st_gid);
    }

    // A reader that answers at once, before the window's thread could have
    // emptied the receive side after its request, loses nothing.
    void instantReaderLosesNothing() {
        std::vector<std::string> records;
        records.reserve(300);
        for (int i = 0; i < 300; ++i)
            records.push_back("RECORD " + std::to_string(i));
        Upload u(withRecords(records));
        u.reader1.setTurnaround(0ms);
        u.w().Command8_Click();
        QCOMPARE(u.dialogs.messages, QStringList{kComplete});
        QByteArray expected;
        for (const std::string& r : records)
            expected += line(QByteArray::fromStdString(r));
        QCOMPARE(fileBytes(u.path), expected);
    }

    void noRecords() {
        Upload u;
        u.c().Label12->setText(QStringLiteral("earlier"));
        bool shownDuring = false;
        u.dialogs.onMessage = [&](const QString&) { shownDuring = u.c().Label12->isVisible(); };
        u.w().show();
        u.w().Command8_Click();
        QCOMPARE(u.dialogs.messages, QStringList{kComplete});
        QVERIFY(QFile::exists(u.path));
        QCOMPARE(fileBytes(u.path), QByteArray());
        QCOMPARE(u.c().Label12->text(), QStringLiteral("earlier"));
        QVERIFY(!shownDuring && u.c().Label12->isHidden());
    }

    void progressLabel_data() {
        QTest::addColumn<int>("records");
        QTest::addColumn<QString>("shown");
        QTest::newRow("1") << 1 << "Records Uploaded: 00001";
        QTest::newRow("10") << 10 << "Records Uploaded: 00010";
    }
    void progressLabel() {
        QFETCH(int, records);
        QFETCH(QString, shown);
        Upload u(withRecords(std::vector<std::string>(records, "rec")));
        u.w().show();
        bool shownDuring = false;
        const auto poll =
            whenReceived(u.reader1, "lr\r", [&] { shownDuring = u.c().Label12->isVisible(); });
        u.w().Command8_Click();
        QVERIFY(shownDuring);
        QCOMPARE(u.c().Label12->text(), shown);
        QVERIFY(u.c().Label12->isHidden());
    }

    // A time-out before the third character is a failed exchange; after it,
    // what came is a record.
    void replyTimesOut_data() {
        QTest::addColumn<QString>("reply");
        QTest::addColumn<bool>("fails");
        QTest::newRow("0 chars") << "" << true;
        QTest::newRow("1 char") << "x" << true;
        QTest::newRow("2 chars") << "xy" << true;
        QTest::newRow("3 chars") << "xyz" << false;
    }
    void replyTimesOut() {
        QFETCH(QString, reply);
        QFETCH(bool, fails);
        Upload u(withRecords({"A1", "B2", "C3", "D4"}));
        sim::Fault fault;
        fault.replace = reply.toStdString();
        u.reader1.setFault("l", fault, 2, 1);
        u.w().show();
        u.w().Command8_Click();
        if (fails) {
            QCOMPARE(u.dialogs.messages, QStringList{kCommError});
            QCOMPARE(fileBytes(u.path), line("A1") + line("B2"));
            QTRY_COMPARE(framesOf(u.reader1), QStringLiteral("V\\r p\\r lr\\r l\\r l\\r l\\r"));
        } else {
            QCOMPARE(u.dialogs.messages, QStringList{kComplete});
            QCOMPARE(fileBytes(u.path), line("A1") + line("B2") + line("xyz") + line("D4"));
        }
        QVERIFY(u.c().Label12->isHidden());
        QVERIFY(u.portReleased(u.reader1));
    }

    void protectedReader() {
        sim::ReaderState s = withRecords({"A"});
        s.passwordProtected = true;
        Upload u(s);
        u.w().Command8_Click();
        QCOMPARE(u.dialogs.messages,
                 QStringList{QString::fromLatin1(words::messages::passwordProtected)});
        QTRY_COMPARE(framesOf(u.reader1), QStringLiteral("V\\r p\\r"));
        QVERIFY(!QFile::exists(u.path));
    }

    void cancel() {
        Upload u(withRecords({"A"}));
        u.dialogs.savePath.reset();
        u.w().Command8_Click();
        QVERIFY(u.dialogs.messages.isEmpty());
        QVERIFY(u.reader1.received().empty());
        QVERIFY(u.w().uploadFile().isEmpty());
        QVERIFY(u.portReleased(u.reader1));
    }

    void secondUploadStartsAfresh() {
        Upload u(withRecords({"A", "B", "C"}));
        u.w().Command8_Click();
        u.reader1.setState(withRecords({"Z"}));
        u.w().Command8_Click();
        QCOMPARE(u.dialogs.saveRequests.size(), 2);
        QCOMPARE(u.dialogs.saveRequests.at(1).fileName, QStringLiteral("upload.txt"));
        QCOMPARE(fileBytes(u.path), line("Z"));
        QCOMPARE(u.c().Label12->text(), QStringLiteral("Records Uploaded: 00001"));
    }

    // A file that cannot be written is refused before the reader is
    // contacted, with the system's reason: a folder that cannot take it (the
    // folder is named), a name the folder cannot hold, or something that is
    // not a plain file (never opened: nothing is written into a pipe, and the
    // window's thread never waits on one). The dialog comes again, in the
    // folder used last; the window goes on working.
    void targetRefused_data() {
        QTest::addColumn<QString>("name"); // under the test's own folder
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("error"); // 0: not a regular file
        QTest::addColumn<bool>("thenCancel");
        QTest::newRow("missing folder") << "missing/upload.txt"
                                        << "" << ENOENT << false;
        QTest::newRow("missing folder, then Cancel") << "missing/upload.txt"
                                                     << "" << ENOENT << true;
        QTest::newRow("folder is a file") << "plain.txt/upload.txt"
                                          << "file" << ENOTDIR << false;
        QTest::newRow("folder not writable") << "locked/upload.txt"
                                             << "locked" << EACCES << false;
        QTest::newRow("name too long") << QString(300, 'n') << "" << ENAMETOOLONG << false;
        QTest::newRow("named pipe nobody reads") << "upload.txt"
                                                 << "fifo" << 0 << false;
        QTest::newRow("named pipe being read") << "upload.txt"
                                               << "fifo read" << 0 << false;
        QTest::newRow("device") << "upload.txt"
                                << "device" << 0 << false;
        QTest::newRow("folder") << "upload.txt"
                                << "folder" << 0 << false;
    }
    void targetRefused() {
        QFETCH(QString, name);
        QFETCH(QString, kind);
        QFETCH(int, error);
        QFETCH(bool, thenCancel);
        Upload u(withRecords({"A"}));
        const QString bad = u.dir.filePath(name);
        const QByteArray native = QFile::encodeName(bad);
        const QString folder = QFileInfo(bad).absolutePath();
        if (kind == QLatin1String("file")) {
            QFile plain(folder);
            QVERIFY(plain.open(QIODevice::WriteOnly));
        } else if (kind == QLatin1String("locked")) {
            QVERIFY(QDir().mkdir(folder));
            QVERIFY(QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner));
            if (::access(QFile::encodeName(folder).constData(), W_OK) == 0)
                QSKIP("this user may write into any folder");
        } else if (kind.startsWith(QLatin1String("fifo"))) {
            QCOMPARE(::mkfifo(native.constData(), 0600), 0);
        } else if (kind == QLatin1String("device")) {
            QCOMPARE(::symlink("/dev/full", native.constData()), 0);
        } else if (kind == QLatin1String("folder")) {
            QVERIFY(QDir().mkdir(bad));
        }
        // Someone reading the pipe, from the start or, should the window
        // ever block on a pipe nobody reads, after a while: what the window
        // then wrote into it fails the test instead of hanging it.
        PipeReader reader(native, kind == QLatin1String("fifo read") ? 0s : 20s);

        const QString start = u.uploadFolder.start();
        const QString good = u.dir.filePath(QStringLiteral("good.txt"));
        u.dialogs.saveAnswers = {bad};
        u.dialogs.savePath = good;
        if (thenCancel)
            u.dialogs.savePath.reset();
        bool contactedBeforeRefusal = true;
        u.dialogs.onMessage = [&](const QString&) {
            if (u.dialogs.messages.size() == 1)
                contactedBeforeRefusal =
                    !u.reader1.received().empty() || u.w().operations().link().isOpen();
        };
        u.w().Command8_Click();

        const QString reason = error != 0 ? QString::fromLocal8Bit(std::strerror(error))
                                          : QString::fromLatin1(words::messages::notRegularFile);
        const bool folderRefused = error == ENOENT || error == ENOTDIR || error == EACCES;
        const QString refusal =
            folderRefused
                ? QString::fromLatin1(words::messages::uploadFolderRefused).arg(folder, reason)
                : notCreated(bad, qPrintable(reason));
        QCOMPARE(u.dialogs.messages,
                 thenCancel ? QStringList{refusal} : (QStringList{refusal, kComplete}));
        QVERIFY(!contactedBeforeRefusal);
        QCOMPARE(reader.received(), QByteArray());
        QCOMPARE(u.dialogs.saveRequests.size(), 2);
        for (const ui::SaveRequest& r : u.dialogs.saveRequests) {
            QCOMPARE(r.folder, start);
            QCOMPARE(r.fileName, QStringLiteral("upload.txt"));
        }
        if (thenCancel) {
            QVERIFY(u.reader1.received().empty());
            QCOMPARE(u.uploadFolder.start(), start);
        } else {
            QCOMPARE(fileBytes(good), line("A"));
        }
        QVERIFY(u.portReleased(u.reader1));
    }

    // The dialog starts in the folder the last upload went to, in this run
    // and the next; a folder gone since is not proposed.
    void startsInFolderUsedLast() {
        Upload u(withRecords({"A"}));
        u.w().Command8_Click();
        u.w().Command8_Click();
        QCOMPARE(u.dialogs.saveRequests.size(), 2);
        const QString first = u.dialogs.saveRequests.at(0).folder;
        QVERIFY(QFileInfo(first).isDir());
        QVERIFY(first != u.dir.path());
        QCOMPARE(u.dialogs.saveRequests.at(1).folder, u.dir.path());

        // The next run, on the same settings file.
        u.window.reset();
        u.uploadFolder =
            ui::UploadFolder(std::make_unique<QSettings>(u.settingsFile, QSettings::IniFormat));
        QCOMPARE(u.uploadFolder.start(), u.dir.path());
        QCOMPARE(QSettings(u.settingsFile, QSettings::IniFormat).value("upload/folder").toString(),
                 u.dir.path());

        QTemporaryDir gone;
        u.uploadFolder.remember(gone.path());
        QCOMPARE(u.uploadFolder.start(), gone.path());
        gone.remove();
        QCOMPARE(u.uploadFolder.start(), first);
    }

    // A full disk mid-upload: the file keeps every whole line written
    // before, and the message gives the system's reason.
    void diskFull_data() {
        QTest::addColumn<int>("room"); // bytes allowed past two whole lines
        QTest::newRow("mid-line") << 10;
        QTest::newRow("at a line's end") << 0;
    }
    void diskFull() {
        QFETCH(int, room);
        // Lines longer than the port's lock file, which the limit also meets.
        Upload u(
            withRecords({std::string(100, 'a'), std::string(100, 'b'), std::string(100, 'c')}));
        const qint64 twoLines = 2 * line(QByteArray(100, 'a')).size();
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit old{};
        getrlimit(RLIMIT_FSIZE, &old);
        rlimit tiny = old;
        tiny.rlim_cur = static_cast<rlim_t>(twoLines + room);
        QCOMPARE(setrlimit(RLIMIT_FSIZE, &tiny), 0);
        u.w().Command8_Click();
        setrlimit(RLIMIT_FSIZE, &old);
        QCOMPARE(u.dialogs.messages,
                 QStringList{QString::fromLatin1(words::messages::uploadFileFailed)
                                 .arg(u.path, QString::fromLocal8Bit(std::strerror(EFBIG)))});
        QCOMPARE(fileBytes(u.path), line(QByteArray(100, 'a')) + line(QByteArray(100, 'b')));
        QVERIFY(u.c().Label12->isHidden());
        QVERIFY(u.portReleased(u.reader1));
    }

    // A reader that never says END: stop at the count's limit and say so.
    void countLimit() {
        Upload u;
        u.reader1.setTurnaround(0ms);
        sim::Fault endless;
        endless.replace = "REC\r";
        u.reader1.setFault("l", endless);
        bool openDuringMessage = true;
        u.dialogs.onMessage = [&](const QString&) {
            openDuringMessage = u.w().operations().link().isOpen();
        };
        u.w().Command8_Click();
        QCOMPARE(u.dialogs.messages,
                 QStringList{QString::fromLatin1(words::messages::uploadCountLimit)});
        QVERIFY(!openDuringMessage);
        QCOMPARE(QFileInfo(u.path).size(), 32768 * line("REC").size());
        QCOMPARE(u.c().Label12->text(), QStringLiteral("Records Uploaded: 32767"));
        QVERIFY(u.c().Label12->isHidden());
        QVERIFY(u.portReleased(u.reader1));
    }

    void clicksDuringUpload() {
        Upload u(withRecords({"A", "B", "C"}));
        sim::Fault slow;
        slow.gapBefore = 0;
        slow.gap = 120ms;
        u.reader1.setFault("l", slow, 1, 1);
        ClickEveryButton clicker(u.c(), 10);
        u.w().Command8_Click();
        clicker.stop();
        QVERIFY(clicker.rounds() > 0);
        QCOMPARE(u.dialogs.messages, QStringList{kComplete});
        QCOMPARE(u.dialogs.saveRequests.size(), 1);
        QTRY_COMPARE(framesOf(u.reader1), QStringLiteral("V\\r p\\r lr\\r l\\r l\\r l\\r l\\r"));
        QCOMPARE(fileBytes(u.path), line("A") + line("B") + line("C"));
    }

    void closeMidUpload() {
        Upload u(withRecords({"A", "B", "C"}));
        sim::Fault stalls; // the third record: two characters, then nothing
        stalls.replace = "Cx";
        stalls.gapBefore = 1;
        stalls.gap = 5000ms;
        u.reader1.setFault("l", stalls, 2, 1);
        u.w().show();
        const auto poll = whenReceived(u.reader1, "l\rl\rl\r", [&] { u.w().close(); });
        u.w().Command8_Click();
        QVERIFY(u.dialogs.messages.isEmpty());
        QCOMPARE(fileBytes(u.path), line("A") + line("B"));
        QVERIFY(u.portReleased(u.reader1));
    }
};

QTEST_MAIN(UploadTest)
#include "upload_test.moc"
