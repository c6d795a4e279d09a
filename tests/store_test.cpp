// The record store against real engines: SQLite files in the suite's
// folder, and a PostgreSQL server the suite starts. Each case gets a
// database of its own.

#include "engine_suite.h"
#include "postgres_server.h"
#include "raw_db.h"
#include "record_store.h"
#include "schema.h"

#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>

#include <atomic>
#include <memory>
#include <signal.h>
#include <sys/resource.h>
#include <thread>

using namespace store;
using Records = QList<QByteArray>;
using Result = CommitOutcome::Result;

namespace {

using testdb::RawDb;

CollectionStart startOf(const QString& label, const QByteArray& identification = "ZT-100 4711") {
    return {{"site A", label, identification},
            "/dev/pts/9",
            QDateTime(QDate(2024, 5, 1), QTime(22, 10), Qt::UTC),
            qint64(-3)};
}

struct Collected {
    CommitOutcome outcome;
    QString reason; // of a step before the commit
};

Collected collect(RecordStore& s, const CollectionStart& start, const Records& held) {
    const Began began = s.begin(start);
    if (began.collection == 0)
        return {{}, began.reason};
    const Added added = s.add(held, start.startedUtc.addSecs(5));
    if (!added.ok)
        return {{}, added.reason};
    return {s.commit(), {}};
}

Records bytesOf(const QList<StoredRecord>& stored) {
    Records r;
    for (const StoredRecord& s : stored)
        r.append(s.bytes);
    return r;
}

Records run(const char* prefix, int first, int count) {
    Records r;
    for (int i = first; i < first + count; ++i)
        r.append(QByteArray(prefix) + QByteArray::number(1000 + i));
    return r;
}

} // namespace

class StoreTest : public testdb::EngineSuite {
    Q_OBJECT

public:
    StoreTest() : EngineSuite("store") {}

private:
    std::unique_ptr<RawDb> rawOf(const QString&, const QString& target) {
        return testdb::rawOf(target, *server_);
    }

private slots:
    void initTestCase() {
        const QString problem = setUpSuite();
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
    }
    void cleanupTestCase() { tearDownSuite(); }

    void recordsStoredExactly_data() { engines(); }
    void recordsStoredExactly() {
        QFETCH(QString, engine);
        FRESH(engine, target);
        const Records held{QByteArray("A\0B", 3),
                           "\r\n",
                           "line\rcr",
                           "lf\nlf",
                           "'quoted' \"twice\"",
                           "back\\slash",
                           QByteArray("\xff\xfe\x80\x00\x7f", 5),
                           "Zürich ✓",
                           QByteArray(),
                           QByteArray(300, '\0')};
        QByteArray all;
        for (const QByteArray& r : held)
            all += r;
        QVERIFY(all.contains('\0'));
        qint64 collection = 0;
        {
            auto opened = RecordStore::open(target);
            QVERIFY2(opened.store, qPrintable(opened.reason));
            const Collected c = collect(*opened.store, startOf("reader 3"), held);
            QCOMPARE(c.reason, QString());
            QCOMPARE(c.outcome.result, Result::Committed);
            QCOMPARE(c.outcome.added, held.size());
            collection = c.outcome.collection;
        }
        // Read by another connection, after the first is gone.
        auto opened = RecordStore::open(target);
        QVERIFY2(opened.store, qPrintable(opened.reason));
        const ReadBack back = opened.store->readBack(collection);
        QVERIFY2(back.ok, qPrintable(back.reason));
        QCOMPARE(bytesOf(back.records), held);
        for (int i = 0; i < back.records.size(); ++i) {
            QCOMPARE(back.records[i].position, i + 1);
            QCOMPARE(back.records[i].collection, collection);
            QCOMPARE(back.records[i].collectedUtc, startOf("").startedUtc.addSecs(5));
        }
        // Bytes, not text, in the engine's own column type.
        auto raw = rawOf(engine, target);
        const QString type =
            raw->value(engine == "sqlite" ? "SELECT DISTINCT typeof(bytes) FROM records"
                                          : "SELECT DISTINCT pg_typeof(bytes)::text FROM records")
                .toString();
        QCOMPARE(type, engine == "sqlite" ? QString("blob") : QString("bytea"));
    }

    // What a reader holds now against what earlier collections stored.
    void onlyWhatIsNew_data() {
        QTest::addColumn<QString>("engine");
        QTest::addColumn<QStringList>("earlierLabels");
        QTest::addColumn<QList<Records>>("earlier");
        QTest::addColumn<QString>("label");
        QTest::addColumn<Records>("held");
        QTest::addColumn<qint64>("firstNew");
        for (const QString engine : {"sqlite", "postgres"}) {
            auto row = [&](const char* name) {
                return std::ref(QTest::newRow(qPrintable(engine + ": " + name)) << engine);
            };
            row("never seen") << QStringList{} << QList<Records>{} << "r3" << run("a", 1, 3) << 1LL;
            row("kept and grown") << QStringList{"r3"} << QList<Records>{run("a", 1, 3)} << "r3"
                                  << run("a", 1, 5) << 4LL;
            row("nothing new") << QStringList{"r3"} << QList<Records>{run("a", 1, 3)} << "r3"
                               << run("a", 1, 3) << 4LL;
            row("grown twice") << QStringList{"r3", "r3"}
                               << QList<Records>{run("a", 1, 2), run("a", 1, 4)} << "r3"
                               << run("a", 1, 7) << 5LL;
            row("cleared elsewhere, new records")
                << QStringList{"r3"} << QList<Records>{run("a", 1, 3)} << "r3" << run("b", 1, 4)
                << 1LL;
            row("cleared elsewhere, same first record")
                << QStringList{"r3"} << QList<Records>{run("a", 1, 3)} << "r3"
                << (Records{run("a", 1, 1)} + run("c", 2, 4)) << 1LL;
            row("another reader identifying alike")
                << QStringList{"r4"} << QList<Records>{run("a", 1, 3)} << "r3" << run("a", 1, 5)
                << 1LL;
        }
    }
    void onlyWhatIsNew() {
        QFETCH(QString, engine);
        QFETCH(QStringList, earlierLabels);
        QFETCH(QList<Records>, earlier);
        QFETCH(QString, label);
        QFETCH(Records, held);
        QFETCH(qint64, firstNew);
        FRESH(engine, target);
        auto opened = RecordStore::open(target);
        QVERIFY2(opened.store, qPrintable(opened.reason));
        RecordStore& s = *opened.store;
        for (int i = 0; i < earlier.size(); ++i)
            QCOMPARE(collect(s, startOf(earlierLabels[i]), earlier[i]).outcome.result,
                     Result::Committed);

        const NewRecords tail = s.newRecords(startOf(label).reader, held);
        QVERIFY2(tail.ok, qPrintable(tail.reason));
        QCOMPARE(tail.firstPosition, firstNew);
        QCOMPARE(tail.records, held.mid(firstNew - 1));

        // The collection stores that tail and no more, and reads back all
        // the reader holds.
        const Collected c = collect(s, startOf(label), held);
        QCOMPARE(c.outcome.result, Result::Committed);
        QCOMPARE(c.outcome.added, tail.records.size());
        const ReadBack back = s.readBack(c.outcome.collection);
        QVERIFY2(back.ok, qPrintable(back.reason));
        QCOMPARE(bytesOf(back.records), held);
        QCOMPARE(s.newRecords(startOf(label).reader, held).records, Records{});
    }

    void targetsParsed_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("host");
        QTest::addColumn<int>("port");
        QTest::addColumn<QString>("database");
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("options");
        QTest::newRow("full") << "postgresql://collector@db.example:5433/records?sslmode=require"
                              << "db.example" << 5433 << "records"
                              << "collector"
                              << "sslmode=require;connect_timeout=10";
        QTest::newRow("socket in the host") << "postgres://%2Fvar%2Frun%2Fpg/site"
                                            << "/var/run/pg" << -1 << "site"
                                            << ""
                                            << "connect_timeout=10";
        QTest::newRow("query keywords")
            << "postgresql:///r?host=/tmp/s&port=6000&user=u&passfile=/etc/quar/pgpass"
               "&connect_timeout=3&application_name=quar"
            << "/tmp/s" << 6000 << "r"
            << "u"
            << "passfile=/etc/quar/pgpass;connect_timeout=3;application_name=quar";
        QTest::newRow("ipv6") << "postgresql://[::1]:5432"
                              << "::1" << 5432 << ""
                              << ""
                              << "connect_timeout=10";
    }
    void targetsParsed() {
        QFETCH(QString, text);
        const ParsedTarget parsed = parseStoreTarget(text);
        QVERIFY2(parsed.target, qPrintable(parsed.error));
        QCOMPARE(parsed.target->engine, StoreTarget::Engine::Postgres);
        QTEST(parsed.target->host, "host");
        QTEST(parsed.target->port, "port");
        QTEST(parsed.target->database, "database");
        QTEST(parsed.target->user, "user");
        QTEST(parsed.target->connectOptions, "options");
        QCOMPARE(parsed.target->shown, text);
    }

    // Refused before anything connects: the reason is the refusal, not a
    // failed connection, and never repeats the secret.
    void targetsRefused_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("reason");
        QTest::newRow("password") << "postgresql://u:s3cret@127.0.0.1/db"
                                  << "password file";
        QTest::newRow("empty password") << "postgresql://u:@127.0.0.1/db"
                                        << "password file";
        QTest::newRow("password keyword") << "postgresql:///db?password=s3cret"
                                          << "password file";
        QTest::newRow("key's password") << "postgresql:///db?sslpassword=s3cret"
                                        << "password file";
        QTest::newRow("unknown keyword") << "postgresql:///db?options=-cfoo"
                                         << "'options'";
        QTest::newRow("space in a value") << "postgresql:///db?passfile=/a%20b"
                                          << "passfile";
        QTest::newRow("semicolon in a value") << "postgresql:///db?application_name=a;b"
                                              << "application_name";
        QTest::newRow("two hosts") << "postgresql://h1,h2/db"
                                   << "more than one host";
        QTest::newRow("bad port") << "postgresql://h:99999/db"
                                  << "port";
        QTest::newRow("another scheme") << "mysql://h/db"
                                        << "neither";
    }
    void targetsRefused() {
        QFETCH(QString, text);
        QFETCH(QString, reason);
        const RecordStore::Opened opened = RecordStore::open(text);
        QVERIFY(!opened.store);
        QVERIFY2(opened.reason.contains(reason), qPrintable(opened.reason));
        QVERIFY2(!opened.reason.contains("s3cret"), qPrintable(opened.reason));
        QVERIFY(!opened.reason.contains("cannot be reached"));
    }

    void unreachableServer() {
        if (!QSqlDatabase::isDriverAvailable(QStringLiteral("QPSQL")))
            QSKIP("no PostgreSQL driver for Qt SQL (libqt6sql6-psql) here");
        // A socket folder no server listens in.
        const QString uri = "postgresql:///db?host=" + folder_.path() + "&user=quar";
        const RecordStore::Opened opened = RecordStore::open(uri);
        QVERIFY(!opened.store);
        QVERIFY2(opened.reason.startsWith("the database " + uri +
                                          ": open failed: the server "
                                          "cannot be reached ("),
                 qPrintable(opened.reason));
        QVERIFY2(opened.reason.contains(folder_.path()), qPrintable(opened.reason));
    }

    void sqliteFileRefused_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("reason");
        QTest::newRow("missing folder")
            << "no/such/folder/db.sqlite" << QByteArray() << "does not exist";
        QTest::newRow("not a database")
            << "text.sqlite" << QByteArray(4096, 'x') << "not an SQLite database";
        QTest::newRow("a folder") << "." << QByteArray() << "not a file";
    }
    void sqliteFileRefused() {
        QFETCH(QString, name);
        QFETCH(QByteArray, content);
        const QString path = folder_.filePath(name);
        if (!content.isEmpty()) {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(content);
        }
        const RecordStore::Opened opened = RecordStore::open(path);
        QVERIFY(!opened.store);
        QVERIFY2(opened.reason.startsWith("the database " + path + ": "),
                 qPrintable(opened.reason));
        QFETCH(QString, reason);
        QVERIFY2(opened.reason.contains(reason), qPrintable(opened.reason));
    }

    // The connection dropped after the commit (its answer may be lost) or
    // before it; the same collection run again stores each record once.
    void lostCommitAnswer_data() {
        QTest::addColumn<bool>("committedFirst");
        QTest::newRow("dropped after the commit") << true;
        QTest::newRow("dropped before the commit") << false;
    }
    void lostCommitAnswer() {
        QFETCH(bool, committedFirst);
        FRESH("postgres", target);
        const Records held = run("a", 1, 50);
        auto raw = rawOf("postgres", target);
        auto drop = [&] {
            return raw->exec("SELECT pg_terminate_backend(pid) FROM pg_stat_activity"
                             " WHERE application_name = 'lost'");
        };
        auto opened = RecordStore::open(target + "&application_name=lost");
        QVERIFY2(opened.store, qPrintable(opened.reason));
        RecordStore& first = *opened.store;
        QVERIFY(first.begin(startOf("r3")).collection != 0);
        QVERIFY(first.add(held, QDateTime::currentDateTimeUtc()).ok);
        if (committedFirst) {
            QCOMPARE(first.commit().result, Result::Committed);
            QVERIFY(drop());
            // The dropped store says so, and connects again on its next begin.
            const Began began = first.begin(startOf("r3"));
            QCOMPARE(began.collection, 0);
            QVERIFY2(began.reason.contains("lost"), qPrintable(began.reason));
        } else {
            QVERIFY(drop());
            const CommitOutcome outcome = first.commit();
            QVERIFY(outcome.result != Result::Committed);
            QVERIFY2(outcome.reason.contains(target + "&application_name=lost"),
                     qPrintable(outcome.reason));
        }
        const Collected again = collect(first, startOf("r3"), held);
        QCOMPARE(again.reason, QString());
        QCOMPARE(again.outcome.result, Result::Committed);
        QCOMPARE(again.outcome.added, committedFirst ? 0 : held.size());
        QCOMPARE(bytesOf(first.readBack(again.outcome.collection).records), held);
        QCOMPARE(raw->value("SELECT count(*) FROM records").toInt(), held.size());
        QCOMPARE(raw->value("SELECT count(DISTINCT bytes) FROM records").toInt(), held.size());
    }

    // Two collections of one reader at once, each on its connection: every
    // record once, and neither fails.
    void twoCollectionsAtOnce_data() { engines(); }
    void twoCollectionsAtOnce() {
        QFETCH(QString, engine);
        FRESH(engine, target);
        const Records held = run("a", 1, 200);
        const StoreOptions patient{600000};
        auto a = RecordStore::open(engine == "postgres" ? target + "&application_name=a" : target,
                                   patient);
        QVERIFY2(a.store, qPrintable(a.reason));
        QVERIFY(a.store->begin(startOf("r3")).collection != 0);
        QVERIFY(a.store->add(held, QDateTime::currentDateTimeUtc()).ok);

        Collected b;
        std::atomic<bool> bDone = false;
        std::thread other([&] {
            auto opened = RecordStore::open(
                engine == "postgres" ? target + "&application_name=b" : target, patient);
            if (opened.store)
                b = collect(*opened.store, startOf("r3"), held);
            else
                b.reason = opened.reason;
            bDone = true;
        });
        if (engine == "postgres") {
            // b waits on a's rows before a commits.
            auto raw = rawOf(engine, target);
            while (!bDone && raw->value("SELECT count(*) FROM pg_stat_activity WHERE "
                                        "application_name = 'b' AND wait_event_type = 'Lock'")
                                     .toInt() == 0)
                QThread::msleep(5);
        }
        const CommitOutcome first = a.store->commit();
        other.join();
        QCOMPARE(first.result, Result::Committed);
        QCOMPARE(b.reason, QString());
        QCOMPARE(b.outcome.result, Result::Committed);
        QCOMPARE(first.added + b.outcome.added, held.size());
        auto raw = rawOf(engine, target);
        QCOMPARE(raw->value("SELECT count(*) FROM records").toInt(), held.size());
        QCOMPARE(raw->value("SELECT count(*) FROM reader_runs").toInt(), 1);
        QCOMPARE(bytesOf(a.store->readBack(b.outcome.collection).records), held);
    }

    // Another program holds the file's write lock: the store waits its
    // bounded time, fails saying why, and works once the lock is gone.
    void lockedDatabase() {
        FRESH("sqlite", target);
        auto opened = RecordStore::open(target, StoreOptions{100});
        QVERIFY2(opened.store, qPrintable(opened.reason));
        RawDb other("QSQLITE", target);
        QVERIFY(other.exec("BEGIN EXCLUSIVE"));
        const Began began = opened.store->begin(startOf("r3"));
        QCOMPARE(began.collection, 0);
        QCOMPARE(began.reason, "the database " + target +
                                   ": the collection's start failed: the "
                                   "database is locked by another program "
                                   "(waited 100 ms)");
        QVERIFY(other.exec("ROLLBACK"));
        QCOMPARE(collect(*opened.store, startOf("r3"), run("a", 1, 3)).outcome.result,
                 Result::Committed);
    }

    // The disk fills during a commit (a file size limit on the writer):
    // that collection fails saying so, the earlier ones stay whole.
    void fullDisk() {
        FRESH("sqlite", target);
        const Records earlier = run("a", 1, 20);
        qint64 collection = 0;
        {
            auto opened = RecordStore::open(target);
            QVERIFY2(opened.store, qPrintable(opened.reason));
            const Collected c = collect(*opened.store, startOf("r3"), earlier);
            QCOMPARE(c.outcome.result, Result::Committed);
            collection = c.outcome.collection;
        }
        const qint64 limit =
            std::max(QFileInfo(target).size(), QFileInfo(target + "-wal").size()) + 8192;
        QProcess writer;
        writer.setProcessChannelMode(QProcess::MergedChannels);
        writer.setChildProcessModifier([limit] {
            const rlimit l{rlim_t(limit), rlim_t(limit)};
            setrlimit(RLIMIT_FSIZE, &l);
            signal(SIGXFSZ, SIG_IGN);
        });
        writer.start(QUAR_STORE_WRITER, {target, "r4", "400", "1000"});
        QVERIFY(writer.waitForFinished(-1));
        const QString said = QString::fromUtf8(writer.readAll()).trimmed();
        QCOMPARE(writer.exitCode(), 1);
        QVERIFY2(said.startsWith("the database " + target + ": "), qPrintable(said));
        QVERIFY2(said.contains("could not be written") || said.contains("disk is full"),
                 qPrintable(said));

        auto opened = RecordStore::open(target);
        QVERIFY2(opened.store, qPrintable(opened.reason));
        QCOMPARE(bytesOf(opened.store->readBack(collection).records), earlier);
        auto raw = rawOf("sqlite", target);
        QCOMPARE(raw->value("SELECT count(*) FROM records").toInt(), earlier.size());
        QCOMPARE(raw->value("PRAGMA integrity_check").toString(), QString("ok"));
    }

    void newerSchemaRefused_data() { engines(); }
    void newerSchemaRefused() {
        QFETCH(QString, engine);
        FRESH(engine, target);
        QVERIFY(RecordStore::open(target).store);
        auto raw = rawOf(engine, target);
        QVERIFY(raw->exec("INSERT INTO schema_version VALUES (99, '2030-01-01T00:00:00Z')"));
        const RecordStore::Opened opened = RecordStore::open(target);
        QVERIFY(!opened.store);
        QCOMPARE(opened.reason,
                 QString("the database %1: the schema's check failed: its schema is version 99, "
                         "newer than this program's version %2; use a newer program")
                     .arg(target)
                     .arg(currentSchemaVersion));
    }

    // A database of schema 1, with a collection in it, is brought to the
    // current schema on first use and keeps what it held.
    void olderSchemaMigrated_data() { engines(); }
    void olderSchemaMigrated() {
        QFETCH(QString, engine);
        FRESH(engine, target);
        const auto kind =
            engine == "sqlite" ? StoreTarget::Engine::Sqlite : StoreTarget::Engine::Postgres;
        {
            auto raw = rawOf(engine, target);
            for (const QString& sql : schemaStep(kind, 1))
                QVERIFY(raw->exec(sql));
            QVERIFY(raw->exec("INSERT INTO schema_version VALUES (1, '2024-01-01T00:00:00Z')"));
            QVERIFY(raw->exec("INSERT INTO collections (site, reader_label, port, identification,"
                              " started_utc, outcome) VALUES ('s', 'old', 'p', '', "
                              "'2024-01-01T00:00:00Z', 'done')"));
        }
        auto opened = RecordStore::open(target);
        QVERIFY2(opened.store, qPrintable(opened.reason));
        auto raw = rawOf(engine, target);
        QCOMPARE(raw->value("SELECT MAX(version) FROM schema_version").toInt(),
                 currentSchemaVersion);
        QCOMPARE(raw->value("SELECT reader_label FROM collections").toString(), QString("old"));
        const QString index =
            engine == "sqlite"
                ? "SELECT count(*) FROM sqlite_master WHERE name = 'records_by_time'"
                : "SELECT count(*) FROM pg_indexes WHERE indexname = 'records_by_time'";
        QCOMPARE(raw->value(index).toInt(), 1);
        QCOMPARE(collect(*opened.store, startOf("r3"), run("a", 1, 3)).outcome.result,
                 Result::Committed);
    }

    // What the collections table tells: done, cleared and verified, or
    // failed with its step and reason; and that is what the guide's
    // questions ask of it.
    void collectionsTold_data() { engines(); }
    void collectionsTold() {
        QFETCH(QString, engine);
        FRESH(engine, target);
        auto opened = RecordStore::open(target);
        QVERIFY2(opened.store, qPrintable(opened.reason));
        RecordStore& s = *opened.store;
        const Collected done = collect(s, startOf("reader 3"), run("a", 1, 4));
        QVERIFY(s.markCleared(done.outcome.collection));
        QVERIFY(s.markVerified(done.outcome.collection));
        QVERIFY(!s.markCleared(done.outcome.collection + 100));
        // A failure halfway leaves no record, only its note.
        QVERIFY(s.begin(startOf("reader 3")).collection != 0);
        QVERIFY(s.add(run("z", 1, 2), QDateTime::currentDateTimeUtc()).ok);
        QVERIFY(s.recordFailure(startOf("reader 3"), "the upload", "the reader fell silent"));

        auto raw = rawOf(engine, target);
        QCOMPARE(raw->value("SELECT count(*) FROM records").toInt(), 4);
        QSqlQuery q(raw->db());
        QVERIFY(q.exec("SELECT outcome, failed_step, failed_reason, cleared, verified, "
                       "records_held, records_added FROM collections ORDER BY id"));
        QVERIFY(q.next());
        QCOMPARE(q.value(0).toString(), QString("done"));
        QVERIFY(q.value(1).isNull());
        QVERIFY(q.value(3).toBool() && q.value(4).toBool());
        QCOMPARE(q.value(5).toInt(), 4);
        QCOMPARE(q.value(6).toInt(), 4);
        QVERIFY(q.next());
        QCOMPARE(q.value(0).toString(), QString("failed"));
        QCOMPARE(q.value(1).toString(), QString("the upload"));
        QCOMPARE(q.value(2).toString(), QString("the reader fell silent"));
        QVERIFY(!q.value(3).toBool());
        QVERIFY(!q.next());

        // The guide's "how many did reader 3 bring" and "which night failed".
        const QString since =
            engine == "sqlite" ? "'2024-05-01T00:00:00Z'" : "TIMESTAMPTZ '2024-05-01 00:00:00Z'";
        QCOMPARE(raw->value("SELECT count(*) FROM records r JOIN collections c ON c.id = "
                            "r.collection_id WHERE c.reader_label = 'reader 3' AND "
                            "r.collected_utc >= " +
                            since)
                     .toInt(),
                 4);
        QCOMPARE(raw->value("SELECT count(*) FROM collections WHERE outcome = 'failed'").toInt(),
                 1);
    }
};

QTEST_GUILESS_MAIN(StoreTest)
#include "store_test.moc"
