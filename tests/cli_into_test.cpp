// collect --into and watch --into against real engines: SQLite files in the
// suite's folder and a PostgreSQL server the suite starts, the readers
// simulated on pseudo-terminals. Each case gets a database of its own.

#include "collect_readers.h"
#include "collection.h"
#include "engine_suite.h"
#include "postgres_server.h"
#include "raw_db.h"
#include "reader_link.h"
#include "record_store.h"
#include "store_keeper.h"

#include <QDir>
#include <QJsonArray>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>

#include <algorithm>
#include <memory>

using namespace std::chrono_literals;

namespace {

using testdb::RawDb;

QList<QByteArray> storedBytes(RawDb& db) {
    QList<QByteArray> bytes;
    for (const QVariantList& row : db.rows("SELECT bytes FROM records ORDER BY run_id, position"))
        bytes << row.value(0).toByteArray();
    return bytes;
}

QList<QByteArray> asBytes(const std::vector<std::string>& records) {
    QList<QByteArray> bytes;
    for (const std::string& r : records)
        bytes << QByteArray::fromStdString(r);
    return bytes;
}

QJsonObject storeOf(const CliRun& run) {
    return readerIn(jsonOf(run.out), 0).value("store").toObject();
}

int countOf(const std::string& text, const std::string& part) {
    int n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

// The store's keeper, except that the commit's answer is lost after the
// database committed: the connection that drops at the worst moment.
class LosingKeeper final : public ops::RecordKeeper {
public:
    explicit LosingKeeper(std::unique_ptr<ops::RecordKeeper> inner) : inner_(std::move(inner)) {}
    QString shown() const override { return inner_->shown(); }
    QString begin(const ops::KeeperStart& s) override { return inner_->begin(s); }
    ops::KeeperAdded add(const QList<QByteArray>& held, const QDateTime& at) override {
        return inner_->add(held, at);
    }
    ops::KeeperCommit commit() override {
        const ops::KeeperCommit done = inner_->commit();
        if (done.result != ops::KeeperCommit::Result::Committed)
            qWarning("the commit itself failed: %s", qPrintable(done.reason));
        return {ops::KeeperCommit::Result::Unknown, 0, "the connection dropped"};
    }
    void rollback() override { inner_->rollback(); }
    ops::KeeperReadBack readBack() override { return inner_->readBack(); }
    QString markCleared() override { return inner_->markCleared(); }
    QString markVerified() override { return inner_->markVerified(); }
    QString recordFailure(const ops::KeeperStart& s, const QString& step,
                          const QString& reason) override {
        return inner_->recordFailure(s, step, reason);
    }

private:
    std::unique_ptr<ops::RecordKeeper> inner_;
};

// The next event of `event` a running watch prints (JSON Lines); empty when
// the watch ended first. seen: what was read and not yet taken.
QJsonObject nextEvent(Cli& cli, QByteArray& seen, const QString& event) {
    QProcess& p = cli.process();
    while (true) {
        for (qsizetype end = seen.indexOf('\n'); end >= 0; end = seen.indexOf('\n')) {
            const QJsonObject o = jsonOf(seen.left(end));
            seen.remove(0, end + 1);
            if (o.value("event").toString() == event)
                return o;
        }
        if (p.state() == QProcess::NotRunning && p.bytesAvailable() == 0)
            return {};
        p.waitForReadyRead(200);
        seen += p.readAllStandardOutput();
    }
}

class Quiet final : public ops::Events {
public:
    void report(const ops::Outcome&) override {}
    bool confirm(Question) override { return false; }
    void uploadProgress(int) override {}
};

} // namespace

class CliIntoTest : public testdb::EngineSuite {
    Q_OBJECT

public:
    CliIntoTest() : EngineSuite("into") {}

private:
    std::unique_ptr<RawDb> rawOf(const QString&, const QString& target,
                                 testdb::PostgresServer* server = nullptr) {
        return testdb::rawOf(target, server ? *server : *server_);
    }
    // --into, and for a server the --out folder its rescue files need.
    static QStringList intoArgs(const QString& engine, const QString& target, const Cli& cli) {
        QStringList args{"--into", target};
        if (engine == "postgres") {
            QDir().mkpath(cli.path("out"));
            args << "--out" << cli.path("out");
        }
        return args;
    }

private slots:
    void initTestCase() {
        const QString problem = setUpSuite();
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
    }
    void cleanupTestCase() { tearDownSuite(); }

    // Every record once, exactly as the reader gave it, with the reader's
    // facts; with --clear the reader is cleared after the commit and the
    // collection marked verified and cleared. Without --out an SQLite
    // collection leaves no rescue file.
    void storedExactly_data() {
        QTest::addColumn<QString>("engine");
        QTest::addColumn<bool>("clear");
        for (const char* engine : {"sqlite", "postgres"})
            for (bool clear : {false, true})
                QTest::newRow(qPrintable(QString("%1%2").arg(engine, clear ? ", --clear" : "")))
                    << QString(engine) << clear;
    }
    void storedExactly() {
        QFETCH(QString, engine);
        QFETCH(bool, clear);
        FRESH(engine, target);
        Readers readers(1);
        const std::vector<std::string> records{
            std::string("A\0B", 3),      "tab\there\x01\x1b[0m",       "lf\nlf",
            "'quoted' \"twice\", comma", "Z\xc3\xbcrich \xe2\x9c\x93", "\xff\xfe\x80\x7f"};
        sim::ReaderState state = readers[0].state();
        state.records = records;
        readers[0].setState(state);
        Cli cli;
        const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-1);
        QStringList args{"collect", "--port",   readers.port(0), "--site",
                         "north",   "--format", "csv",           "--json"};
        if (clear)
            args << "--clear";
        const CliRun run = cli.run(args + intoArgs(engine, target, cli));
        const QDateTime after = QDateTime::currentDateTimeUtc().addSecs(1);
        QVERIFY2(run.exitCode == 0, run.err.constData());
        const QJsonObject reader = readerIn(jsonOf(run.out), 0);
        const QJsonObject store = reader.value("store").toObject();
        QCOMPARE(store.value("outcome").toString(), QString("stored"));
        QCOMPARE(store.value("newRecords").toInt(), int(records.size()));
        QCOMPARE(store.value("database").toString(), target);
        QCOMPARE(reader.value("cleared").toBool(), clear);
        QCOMPARE(readers[0].state().records.empty(), clear);

        auto raw = rawOf(engine, target);
        QCOMPARE(storedBytes(*raw), asBytes(records));
        const QList<QVariantList> facts =
            raw->rows("SELECT c.site, c.reader_label, c.port, c.identification, c.cleared,"
                      " c.verified, c.drift_seconds, r.site, r.collected_utc FROM records r"
                      " JOIN collections c ON c.id = r.collection_id");
        QCOMPARE(facts.size(), int(records.size()));
        for (const QVariantList& f : facts) {
            QCOMPARE(f[0].toString(), QString("north"));
            QCOMPARE(f[1].toString(), reader.value("label").toString());
            QCOMPARE(f[2].toString(), readers.port(0));
            QCOMPARE(f[3].toByteArray(), QByteArray::fromStdString(state.identification));
            QCOMPARE(f[4].toBool(), clear);
            QCOMPARE(f[5].toBool(), clear);
            // The reader's clock is a minute ahead of the PC's.
            QVERIFY2(qAbs(f[6].toLongLong() - 60) <= 2, qPrintable(f[6].toString()));
            QCOMPARE(f[7].toString(), QString("north"));
            const QDateTime at = f[8].toDateTime().toUTC().isValid()
                                     ? f[8].toDateTime().toUTC()
                                     : QDateTime::fromString(f[8].toString(), Qt::ISODateWithMs);
            QVERIFY2(at >= before && at <= after, qPrintable(f[8].toString()));
        }
        if (engine == "sqlite") {
            const QFileInfo rescue(target + ".rescue");
            QVERIFY(rescue.isDir());
            QCOMPARE(rescue.permissions() & (QFile::ReadGroup | QFile::ReadOther), 0);
            QVERIFY(QDir(rescue.filePath()).isEmpty());
            QVERIFY(reader.value("file").isNull());
            QVERIFY(store.value("rescueRemoved").toBool());
        } else {
            QVERIFY(QFileInfo::exists(reader.value("file").toString()));
        }
    }

    // A reader that keeps its records gives only what is new; one cleared
    // elsewhere and holding new records is a new run, never the old one.
    // The file under --out still holds every record the reader held.
    void onlyWhatIsNew_data() { engines(); }
    void onlyWhatIsNew() {
        QFETCH(QString, engine);
        FRESH(engine, target);
        Readers readers(1, 3);
        Cli cli;
        QDir().mkpath(cli.path("out"));
        auto collect = [&] {
            return cli.run({"collect", "--port", readers.port(0), "--into", target, "--out",
                            cli.path("out"), "--json"});
        };
        auto hold = [&](std::vector<std::string> records) {
            sim::ReaderState s = readers[0].state();
            s.records = std::move(records);
            readers[0].setState(s);
        };
        struct Step {
            std::vector<std::string> held;
            int newRecords;
        };
        const std::vector<std::string> again{"NEW 1", "NEW 2"};
        const std::vector<Step> steps{{testfiles::recordsOf(1, 3), 3},
                                      {testfiles::recordsOf(1, 5), 2},
                                      {testfiles::recordsOf(1, 5), 0},
                                      {again, 2}};
        for (const Step& step : steps) {
            hold(step.held);
            const CliRun run = collect();
            QVERIFY2(run.exitCode == 0, run.err.constData());
            QCOMPARE(storeOf(run).value("newRecords").toInt(), step.newRecords);
            const QJsonObject reader = readerIn(jsonOf(run.out), 0);
            QCOMPARE(reader.value("records").toInt(), int(step.held.size()));
            QCOMPARE(testfiles::bytesOf(reader.value("file").toString()),
                     testfiles::windowLines(step.held));
        }
        auto raw = rawOf(engine, target);
        QCOMPARE(storedBytes(*raw), asBytes(testfiles::recordsOf(1, 5)) + asBytes(again));
        QCOMPARE(raw->value("SELECT count(*) FROM reader_runs").toInt(), 2);
    }

    // Several readers at once, each on its own thread and connection, into
    // one database: every reader's records once, none confused.
    void severalReadersAtOnce_data() { engines(); }
    void severalReadersAtOnce() {
        QFETCH(QString, engine);
        FRESH(engine, target);
        Readers readers(4, 50);
        Cli cli;
        const CliRun run = cli.run(QStringList{"collect", "--clear", "--json"} +
                                   readers.portArgs() + intoArgs(engine, target, cli));
        QVERIFY2(run.exitCode == 0, run.err.constData());
        QList<QByteArray> all;
        for (int i = 0; i < 4; ++i) {
            QCOMPARE(readerIn(jsonOf(run.out), i).value("store").toObject().value("newRecords"),
                     50);
            all += asBytes(testfiles::recordsOf(i + 1, 50));
        }
        auto raw = rawOf(engine, target);
        QList<QByteArray> stored = storedBytes(*raw);
        std::sort(stored.begin(), stored.end());
        std::sort(all.begin(), all.end());
        QCOMPARE(stored, all);
        QCOMPARE(raw->value("SELECT count(DISTINCT reader_label) FROM collections").toInt(), 4);
    }

    // Refused before any reader is contacted, with the reason and its exit
    // code: nothing is sent to the reader and no secret is shown.
    void refusedBeforeContact_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("message");
        QTest::newRow("password in the URI") << "password" << 2 << "password";
        QTest::newRow("server unreachable") << "unreachable" << 7 << "postgresql:///nodb";
        QTest::newRow("no server's --out") << "no out" << 2 << "needs --out FOLDER";
        QTest::newRow("newer schema") << "newer" << 7 << "newer than this program's";
        QTest::newRow("locked by another program") << "locked" << 7 << "locked by another program";
        QTest::newRow("no folder for the file") << "no folder" << 7 << "missing";
        QTest::newRow("rescue folder a link") << "rescue link" << 7 << "is a link";
        QTest::newRow("rescue folder open to others") << "rescue open" << 7 << "this user's alone";
    }
    void refusedBeforeContact() {
        QFETCH(QString, kind);
        QFETCH(int, exitCode);
        QFETCH(QString, message);
        Readers readers(1);
        Cli cli;
        QDir().mkpath(cli.path("out"));
        QStringList args{"collect", "--port", readers.port(0), "--clear", "--json"};
        const QString file = folder_.filePath(QString("refused%1.sqlite").arg(++databases_));
        std::unique_ptr<RawDb> holder;
        if (kind == "password") {
            args << "--into"
                 << "postgresql://quar:s3cret@localhost/db"
                 << "--out" << cli.path("out");
        } else if (kind == "unreachable") {
            args << "--into"
                 << "postgresql:///nodb?host=" + folder_.filePath("nosocket") << "--out"
                 << cli.path("out");
        } else if (kind == "no out") {
            args << "--into"
                 << "postgresql:///nodb?host=" + folder_.filePath("nosocket");
        } else if (kind == "no folder") {
            args << "--into" << folder_.filePath("missing/x.sqlite");
        } else if (kind.startsWith("rescue")) {
            // Where the records of a failed night would go: never through
            // a link, never into a folder others may read.
            if (kind == "rescue link")
                QVERIFY(QFile::link(cli.path("out"), file + ".rescue"));
            else
                QVERIFY(
                    QDir().mkdir(file + ".rescue") &&
                    QFile::setPermissions(file + ".rescue", QFile::ReadOwner | QFile::WriteOwner |
                                                                QFile::ExeOwner | QFile::ReadOther |
                                                                QFile::ExeOther));
            args << "--into" << file;
        } else {
            QVERIFY(store::RecordStore::open(file).store);
            holder = std::make_unique<RawDb>("QSQLITE", file);
            QVERIFY(holder->exec(kind == "newer"
                                     ? "INSERT INTO schema_version VALUES (99, '2030-01-01')"
                                     : "BEGIN EXCLUSIVE"));
            args << "--into" << file;
        }
        const CliRun run = cli.run(args);
        QCOMPARE(run.exitCode, exitCode);
        const QString said = jsonOf(run.out).value("message").toString();
        QVERIFY2(said.contains(message), qPrintable(said));
        QVERIFY2(run.err.contains(message.toUtf8()), run.err.constData());
        QVERIFY(!run.out.contains("s3cret") && !run.err.contains("s3cret"));
        QCOMPARE(readers[0].received(), std::string());
        QCOMPARE(readers[0].state().records.size(), size_t(3));
        if (holder && kind == "locked")
            QVERIFY(holder->exec("ROLLBACK"));
    }

    // The database goes away (a server stopped) or is locked by another
    // program during the upload: the reader is not cleared, its records are
    // in the file (--out, or the rescue folder beside an SQLite file), and
    // the run fails naming the database.
    void databaseGoneMidCollection_data() { engines(); }
    void databaseGoneMidCollection() {
        QFETCH(QString, engine);
        // A server of the case's own, to stop.
        std::unique_ptr<testdb::PostgresServer> server;
        if (engine == "postgres") {
            server = std::make_unique<testdb::PostgresServer>();
            if (!server->started())
                QSKIP(qPrintable("no PostgreSQL server: " + server->reason()));
        }
        const QString target = freshTarget(engine, server.get());
        QVERIFY(!target.isEmpty());
        if (engine == "sqlite")
            QVERIFY(store::RecordStore::open(target).store);
        Readers readers(1, 800);
        Cli cli;
        cli.start(QStringList{"collect", "--port", readers.port(0), "--clear", "--json"} +
                  intoArgs(engine, target, cli));
        QTRY_VERIFY_WITH_TIMEOUT(countOf(readers[0].received(), "l\r") >= 20, 60000);
        std::unique_ptr<RawDb> holder;
        if (engine == "postgres") {
            QVERIFY(server->stop("immediate"));
        } else {
            holder = std::make_unique<RawDb>("QSQLITE", target);
            QVERIFY(holder->exec("BEGIN EXCLUSIVE"));
        }
        const CliRun run = cli.finish();
        QCOMPARE(run.exitCode, 7);
        const QJsonObject reader = readerIn(jsonOf(run.out), 0);
        QCOMPARE(reader.value("step").toString(), QString("store"));
        QCOMPARE(reader.value("cleared").toBool(), false);
        QCOMPARE(reader.value("store").toObject().value("outcome").toString(), QString("failed"));
        QCOMPARE(readers[0].state().records.size(), size_t(800));
        const QString file = reader.value("file").toString();
        QVERIFY2(file.startsWith(engine == "sqlite" ? target + ".rescue/" : cli.path("out/")),
                 qPrintable(file));
        QCOMPARE(testfiles::bytesOf(file), testfiles::windowLines(testfiles::recordsOf(1, 800)));
        QVERIFY2(run.err.contains(("The records were not stored: the database " + target).toUtf8()),
                 run.err.constData());
        QVERIFY2(run.err.contains("The reader was not cleared."), run.err.constData());
        QVERIFY2(run.err.contains(("The records received are in " + file).toUtf8()),
                 run.err.constData());
        QCOMPARE(countOf(readers[0].received(), "cl\r"), 0);
        if (holder)
            QVERIFY(holder->exec("ROLLBACK"));
    }

    // The database committed but its answer was lost: the reader stays
    // uncleared, and the next collection stores no record twice.
    void lostCommitAnswer_data() { engines(); }
    void lostCommitAnswer() {
        QFETCH(QString, engine);
        FRESH(engine, target);
        Readers readers(1, 5);
        const QString port = readers.port(0);
        QTemporaryDir dir;
        {
            ops::CollectRequest request;
            request.device = port;
            request.file = dir.filePath("night.txt");
            request.clear = true;
            const auto parsed = store::parseStoreTarget(target);
            QVERIFY(parsed.target);
            request.keeper = [opener = keeper::storeOpener(*parsed.target,
                                                           {"north", QFileInfo(port).fileName()})] {
                ops::KeeperOpened opened = opener();
                if (opened.keeper)
                    opened.keeper = std::make_unique<LosingKeeper>(std::move(opened.keeper));
                return opened;
            };
            serial::ReaderLink link;
            Quiet events;
            const ops::CollectResult r = ops::collect(link, events, request);
            QCOMPARE(int(r.status), int(ops::Status::FileError));
            QCOMPARE(int(r.step), int(ops::Step::Store));
            QCOMPARE(int(r.store.outcome), int(ops::StoreFacts::Outcome::Unknown));
            QVERIFY(!r.cleared);
            QCOMPARE(testfiles::bytesOf(r.file),
                     testfiles::windowLines(testfiles::recordsOf(1, 5)));
        }
        QCOMPARE(readers[0].state().records.size(), size_t(5));
        Cli cli;
        const CliRun run =
            cli.run(QStringList{"collect", "--port", port, "--site", "north", "--clear", "--json"} +
                    intoArgs(engine, target, cli));
        QVERIFY2(run.exitCode == 0, run.err.constData());
        QCOMPARE(storeOf(run).value("newRecords").toInt(), 0);
        QVERIFY(readers[0].state().records.empty());
        auto raw = rawOf(engine, target);
        QCOMPARE(storedBytes(*raw), asBytes(testfiles::recordsOf(1, 5)));
    }

    // A reader that hangs up mid-upload: nothing is stored, the night is
    // kept as failed at its step, and what came is in the rescue folder.
    void failedBeforeStoreKept() {
        FRESH("sqlite", target);
        Readers readers(1, 5);
        sim::Fault hangUp;
        hangUp.hangUp = true;
        readers[0].setFault("l", hangUp, 2, 1);
        Cli cli;
        const CliRun run =
            cli.run({"collect", "--port", readers.port(0), "--into", target, "--clear", "--json"});
        QCOMPARE(run.exitCode, 6);
        const QJsonObject reader = readerIn(jsonOf(run.out), 0);
        QCOMPARE(storeOf(run).value("outcome").toString(), QString("not-reached"));
        const QString file = reader.value("file").toString();
        QVERIFY2(file.startsWith(target + ".rescue/") && file.endsWith(".partial"),
                 qPrintable(file));
        QCOMPARE(testfiles::bytesOf(file), testfiles::windowLines(testfiles::recordsOf(1, 2)));
        auto raw = rawOf("sqlite", target);
        QCOMPARE(raw->value("SELECT count(*) FROM records").toInt(), 0);
        QCOMPARE(raw->rows("SELECT outcome, failed_step, failed_reason FROM collections"),
                 (QList<QVariantList>{{"failed", "upload", "communication-error"}}));
    }

    // A record scanned while the upload was being committed: it goes into
    // the database (and the file) once two passes read it alike, before
    // the clear; nothing is cleared unstored.
    void recordScannedMeanwhile() {
        FRESH("sqlite", target);
        Readers readers(1, 3);
        readers[0].addAfterEnd("LATE");
        Cli cli;
        QDir().mkpath(cli.path("out"));
        const CliRun run = cli.run({"collect", "--port", readers.port(0), "--into", target, "--out",
                                    cli.path("out"), "--clear", "--json"});
        QVERIFY2(run.exitCode == 0, run.err.constData());
        std::vector<std::string> all = testfiles::recordsOf(1, 3);
        all.push_back("LATE");
        const QJsonObject reader = readerIn(jsonOf(run.out), 0);
        QCOMPARE(reader.value("records").toInt(), 4);
        QCOMPARE(storeOf(run).value("newRecords").toInt(), 4);
        QCOMPARE(testfiles::bytesOf(reader.value("file").toString()), testfiles::windowLines(all));
        QVERIFY(readers[0].state().records.empty());
        auto raw = rawOf("sqlite", target);
        QCOMPARE(storedBytes(*raw), asBytes(all));
        QCOMPARE(raw->value("SELECT count(*) FROM collections WHERE cleared = 1").toInt(), 1);
    }

    // watch --into: a docking's collection stored once; the next docking
    // of the same reader stores nothing again.
    void watchStoresDockingOnce() {
        FRESH("sqlite", target);
        Readers readers(1, 3);
        Cli cli;
        for (int newRecords : {3, 0}) {
            const CliRun run =
                cli.run({"watch", "--once", "--port", readers.port(0), "--into", target, "--json"});
            QVERIFY2(run.exitCode == 0, run.err.constData());
            QJsonObject collected;
            for (const QByteArray& line : run.out.split('\n'))
                if (!line.isEmpty())
                    if (const QJsonObject o = jsonOf(line); o.value("event") == "collected")
                        collected = o;
            QCOMPARE(collected.value("store").toObject().value("outcome").toString(),
                     QString("stored"));
            QCOMPARE(collected.value("store").toObject().value("newRecords").toInt(), newRecords);
        }
        auto raw = rawOf("sqlite", target);
        QCOMPARE(storedBytes(*raw), asBytes(testfiles::recordsOf(1, 3)));
    }

    // A database that fails a docking's collection is one failed
    // collection: the reader stays uncleared, and the next try stores it.
    void watchStoreFailureTriedAgain() {
        FRESH("sqlite", target);
        Readers readers(1, 3);
        readers[0].setDocked(false);
        QVERIFY(store::RecordStore::open(target).store);
        Cli cli;
        cli.start({"watch", "--port", readers.port(0), "--into", target, "--clear", "--interval",
                   "1", "--json"});
        QByteArray seen;
        QVERIFY(!nextEvent(cli, seen, "watching").isEmpty());
        auto other = rawOf("sqlite", target);
        QVERIFY(other->exec("BEGIN EXCLUSIVE"));
        readers[0].setDocked(true);
        const QJsonObject failed = nextEvent(cli, seen, "failed");
        QCOMPARE(failed.value("step").toString(), QString("store"));
        QCOMPARE(failed.value("exit").toInt(), 7);
        QCOMPARE(failed.value("cleared").toBool(), false);
        QVERIFY2(failed.value("message").toString().contains("locked by another program"),
                 qPrintable(failed.value("message").toString()));
        // Found before the upload: the reader was not read.
        QVERIFY(failed.value("file").isNull());
        QCOMPARE(readers[0].state().records.size(), size_t(3));
        QVERIFY(other->exec("ROLLBACK"));
        const QJsonObject collected = nextEvent(cli, seen, "collected");
        QCOMPARE(collected.value("store").toObject().value("newRecords").toInt(), 3);
        QCOMPARE(collected.value("cleared").toBool(), true);
        cli.process().terminate();
        cli.finish();
        QCOMPARE(storedBytes(*other), asBytes(testfiles::recordsOf(1, 3)));
    }
};

QTEST_GUILESS_MAIN(CliIntoTest)
#include "cli_into_test.moc"
