// quar-zt-cli records against real engines: SQLite files in the suite's
// folder and a PostgreSQL server the suite starts. The stores are filled
// through store::RecordStore; the command runs as a process.

#include "cli_process.h"
#include "engine_suite.h"
#include "outbox.h"
#include "postgres_server.h"
#include "raw_db.h"
#include "record_store.h"
#include "schema.h"

#include <QJsonArray>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QUuid>

#include <memory>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

using namespace store;
using Records = QList<QByteArray>;

namespace {

using testdb::RawDb;

const QDateTime kNight(QDate(2024, 5, 1), QTime(22, 10), Qt::UTC);

CollectionStart startOf(const QString& label, const QString& site = "site A",
                        const QString& port = "/dev/pts/9") {
    return {{site, label, "ZT-100 4711"}, port, kNight, qint64(-3)};
}

// One committed collection; its id, 0 when it failed.
qint64 fill(RecordStore& s, const CollectionStart& start, const Records& held,
            const QDateTime& at = kNight) {
    if (s.begin(start).collection == 0 || !s.add(held, at).ok)
        return 0;
    const CommitOutcome outcome = s.commit();
    return outcome.result == CommitOutcome::Result::Committed ? outcome.collection : 0;
}

Records numbered(const char* prefix, int count) {
    Records r;
    for (int i = 1; i <= count; ++i)
        r.append(QByteArray(prefix) + QByteArray::number(1000 + i));
    return r;
}

// RFC 4180 read back: rows of fields, every byte kept.
QList<QList<QByteArray>> csvRows(const QByteArray& text) {
    QList<QList<QByteArray>> rows;
    QList<QByteArray> row;
    QByteArray field;
    bool quoted = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (quoted) {
            if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
                field += '"';
                ++i;
            } else if (c == '"') {
                quoted = false;
            } else {
                field += c;
            }
        } else if (c == '"') {
            quoted = true;
        } else if (c == ',') {
            row.append(field);
            field.clear();
        } else if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            row.append(field);
            field.clear();
            rows.append(row);
            row.clear();
            ++i;
        } else {
            field += c;
        }
    }
    return rows;
}

QList<QJsonObject> jsonLines(const QByteArray& text) {
    QList<QJsonObject> objects;
    for (const QByteArray& line : text.split('\n'))
        if (!line.isEmpty())
            objects.append(jsonOf(line));
    return objects;
}

// The records of an export in any format, as bytes.
Records recordsOf(const QByteArray& out, const QString& format) {
    Records r;
    if (format == "lines") {
        r = out.split('\n');
        r.removeLast();
    } else if (format == "csv") {
        const auto rows = csvRows(out);
        for (qsizetype i = 1; i < rows.size(); ++i)
            r.append(rows[i].value(8));
    } else {
        for (const QJsonObject& o : jsonLines(out))
            r.append(QByteArray::fromBase64(o["recordBase64"].toString().toLatin1()));
    }
    return r;
}

} // namespace

class CliRecordsTest : public testdb::EngineSuite {
    Q_OBJECT

public:
    CliRecordsTest() : EngineSuite("records") {}

private:
    std::unique_ptr<RawDb> rawOf(const QString& target) { return testdb::rawOf(target, *server_); }
    std::unique_ptr<RecordStore> storeOf(const QString& target) {
        RecordStore::Opened opened = RecordStore::open(target);
        if (!opened.store)
            qWarning() << opened.reason;
        return std::move(opened.store);
    }

private slots:
    void initTestCase() {
        const QString problem = setUpSuite();
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
    }
    void cleanupTestCase() { tearDownSuite(); }

    // Any byte a record holds comes back exactly, in each format and from
    // each engine; lines refuses what it cannot carry.
    void exportedExactly_data() {
        QTest::addColumn<QString>("engine");
        QTest::addColumn<QString>("format");
        QTest::addColumn<bool>("awkward"); // records lines cannot carry
        for (const char* engine : {"sqlite", "postgres"}) {
            for (const char* format : {"csv", "json"})
                QTest::addRow("%s, %s", engine, format) << engine << format << true;
            QTest::addRow("%s, lines", engine) << engine << "lines" << false;
            QTest::addRow("%s, lines refused", engine) << engine << "lines" << true;
        }
    }
    void exportedExactly() {
        QFETCH(QString, engine);
        QFETCH(QString, format);
        QFETCH(bool, awkward);
        FRESH(engine, target);
        Records held{"plain",       "\"quoted\", with a comma",
                     "caf\xc3\xa9", "\xff\xfe bytes",
                     "back\\slash", ""};
        if (awkward)
            held << QByteArray("A\0B", 3) << "line\nfeed"
                 << "carriage\rreturn"
                 << "\r\n";
        {
            auto s = storeOf(target);
            QVERIFY(s);
            QVERIFY(fill(*s, startOf("r\xc3\xa9 3"), held) != 0);
        }
        Cli cli;
        const CliRun run = cli.run({"records", "--into", target, "--format", format});
        if (format == "lines" && awkward) {
            QCOMPARE(run.exitCode, 2);
            QVERIFY2(run.err.contains("record 7 of reader r\\xc3\\xa9 3"), run.err.constData());
            QCOMPARE(run.out, QByteArray());
            return;
        }
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(recordsOf(run.out, format), held);
        if (format == "csv") {
            const auto rows = csvRows(run.out);
            QCOMPARE(rows[0],
                     (QList<QByteArray>{"site", "label", "port", "identification", "position",
                                        "collection", "collected_utc", "drift_seconds", "record"}));
            QCOMPARE(rows[1],
                     (QList<QByteArray>{"site A", "r\xc3\xa9 3", "/dev/pts/9", "ZT-100 4711", "1",
                                        rows[1][5], "2024-05-01T22:10:00.000Z", "-3", "plain"}));
        }
        if (format == "json") {
            const QList<QJsonObject> lines = jsonLines(run.out);
            QCOMPARE(lines[2]["record"].toString(), QString::fromUtf8("caf\xc3\xa9"));
            QVERIFY(lines[3]["record"].isNull()); // not UTF-8: in recordBase64 only
            QCOMPARE(lines[0]["label"].toString(), QString::fromUtf8("r\xc3\xa9 3"));
            QCOMPARE(lines[0]["driftSeconds"].toInt(), -3);
            QCOMPARE(lines[0]["position"].toInt(), 1);
        }
    }

    // Each filter alone and together; times local unless they say.
    void filtered_data() {
        QTest::addColumn<QString>("engine");
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<Records>("expected");
        const Records a = numbered("a", 2), b = numbered("b", 2), c = numbered("c", 2);
        for (const char* engine : {"sqlite", "postgres"}) {
            QTest::addRow("%s, everything", engine) << engine << QStringList{} << a + b + c;
            QTest::addRow("%s, --reader", engine) << engine << QStringList{"--reader", "r2"} << b;
            QTest::addRow("%s, two --reader", engine)
                << engine << QStringList{"--reader", "r1", "--reader", "r2"} << a + b;
            QTest::addRow("%s, --port", engine)
                << engine << QStringList{"--port", "/dev/pts/8"} << c;
            QTest::addRow("%s, --site", engine) << engine << QStringList{"--site", "site B"} << b;
            QTest::addRow("%s, --since UTC", engine)
                << engine << QStringList{"--since", "2024-05-02T00:00Z"} << b + c;
            QTest::addRow("%s, --since with an offset", engine)
                << engine << QStringList{"--since", "2024-05-03T01:00+02:00"} << c;
            QTest::addRow("%s, --until a date, local", engine)
                << engine << QStringList{"--until", "2024-05-02"} << a;
            QTest::addRow("%s, a span and a reader", engine)
                << engine
                << QStringList{"--since", "2024-05-01", "--until", "2024-05-03", "--reader", "r3"}
                << Records{};
        }
    }
    void filtered() {
        QFETCH(QString, engine);
        QFETCH(QStringList, args);
        QFETCH(Records, expected);
        FRESH(engine, target);
        {
            auto s = storeOf(target);
            QVERIFY(s);
            const QDateTime day(QDate(2024, 5, 1), QTime(12, 0), Qt::UTC);
            QVERIFY(fill(*s, startOf("r1"), numbered("a", 2), day));
            QVERIFY(fill(*s, startOf("r2", "site B"), numbered("b", 2), day.addDays(1)));
            QVERIFY(fill(*s, startOf("r3", "site A", "/dev/pts/8"), numbered("c", 2),
                         day.addDays(2)));
        }
        Cli cli;
        QProcessEnvironment env = cli.process().processEnvironment();
        env.insert("TZ", "UTC");
        cli.process().setProcessEnvironment(env);
        const CliRun run = cli.run(QStringList{"records", "--into", target} + args);
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(recordsOf(run.out, "lines"), expected);
    }

    // --mark hands each record out once; a later collection's records come
    // at the next export, and another name has its own count.
    void markHandsOutOnce_data() { engines(); }
    void markHandsOutOnce() {
        QFETCH(QString, engine);
        FRESH(engine, target);
        auto s = storeOf(target);
        QVERIFY(s);
        QVERIFY(fill(*s, startOf("r1"), numbered("a", 3)));
        Cli cli;
        const QStringList marked{"records", "--into", target, "--mark", "importer"};
        CliRun run = cli.run(marked);
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(recordsOf(run.out, "lines"), numbered("a", 3));
        QCOMPARE(cli.run(marked).out, QByteArray());
        QVERIFY(fill(*s, startOf("r1"), numbered("a", 5)));
        QCOMPARE(recordsOf(cli.run(marked).out, "lines"), numbered("a", 5).mid(3));
        run = cli.run({"records", "--into", target, "--mark", "other", "--to", "other.csv",
                       "--format", "csv", "--json"});
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(jsonOf(run.out)["records"].toInt(), 5);
        QFile file(cli.path("other.csv"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(recordsOf(file.readAll(), "csv"), numbered("a", 5));
    }

    // An export whose output fails hands nothing out: the same records come
    // at the next export, and a file there before is kept whole.
    void failedExportHandsOutAgain_data() {
        QTest::addColumn<QString>("engine");
        QTest::addColumn<QString>("failure");
        for (const char* engine : {"sqlite", "postgres"})
            for (const char* failure : {"full device", "closed output", "file size limit"})
                QTest::addRow("%s, %s", engine, failure) << engine << failure;
    }
    void failedExportHandsOutAgain() {
        QFETCH(QString, engine);
        QFETCH(QString, failure);
        FRESH(engine, target);
        const Records held = numbered("a-fairly-long-record-", 4000);
        {
            auto s = storeOf(target);
            QVERIFY(s);
            QVERIFY(fill(*s, startOf("r1"), held));
        }
        QStringList args{"records", "--into", target, "--mark", "importer"};
        Cli cli;
        if (failure == "full device") {
            cli.process().setStandardOutputFile("/dev/full");
        } else if (failure == "closed output") {
            cli.setChildSetup([] { ::close(1); });
        } else {
            QFile old(cli.path("out.txt"));
            QVERIFY(old.open(QIODevice::WriteOnly));
            old.write("the old export\n");
            old.close();
            args << "--to"
                 << "out.txt";
            cli.setChildSetup([] {
                // Above what SQLite's shared memory file takes, below the export.
                const rlimit limit{65536, 65536};
                setrlimit(RLIMIT_FSIZE, &limit);
            });
        }
        const CliRun failed = cli.run(args);
        QVERIFY2(failed.exitCode == 7, failed.err.constData());
        QVERIFY2(failed.err.contains("nothing was handed out under importer"),
                 failed.err.constData());
        if (failure == "file size limit") {
            QVERIFY2(failed.err.contains("The export"), failed.err.constData());
            QFile old(cli.path("out.txt"));
            QVERIFY(old.open(QIODevice::ReadOnly));
            QCOMPARE(old.readAll(), QByteArray("the old export\n"));
            QCOMPARE(QDir(cli.path(".")).entryList(QDir::Files), QStringList{"out.txt"});
        }
        Cli again;
        const CliRun run = again.run({"records", "--into", target, "--mark", "importer"});
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(recordsOf(run.out, "lines"), held);
    }

    // A termination signal while the output waits on a full pipe: the
    // export ends with the signal's code and hands nothing out. The wait is
    // seen on the server: the export's session idle in its transaction.
    void signalHandsOutAgain() {
        FRESH("postgres", target);
        const Records held = numbered("a-record-long-enough-to-fill-a-pipe-", 4000);
        {
            auto s = storeOf(target);
            QVERIFY(s);
            QVERIFY(fill(*s, startOf("r1"), held));
        }
        Cli cli;
        // Standard output is not read while the test waits: the pipe fills.
        cli.start({"records", "--into", target + "&application_name=stuck", "--mark", "importer"});
        auto watcher = rawOf(target);
        while (watcher
                   ->value("SELECT count(*) FROM pg_stat_activity WHERE application_name ="
                           " 'stuck' AND state = 'idle in transaction'")
                   .toInt() == 0)
            QThread::msleep(5);
        ::kill(cli.pid(), SIGTERM);
        const CliRun stopped = cli.finish();
        QCOMPARE(stopped.exitCode, 143);
        QVERIFY2(stopped.err.contains("nothing was handed out under importer"),
                 stopped.err.constData());
        QCOMPARE(watcher->value("SELECT count(*) FROM handed_out").toInt(), 0);
        Cli again;
        QCOMPARE(
            recordsOf(again.run({"records", "--into", target, "--mark", "importer"}).out, "lines"),
            held);
    }

    // Two exports under one name at once never hand one record out twice.
    // On PostgreSQL both wait behind the test's lock on the mark and then
    // run one after the other; on SQLite the write lock orders them.
    void twoMarksAtOnce_data() { engines(); }
    void twoMarksAtOnce() {
        QFETCH(QString, engine);
        FRESH(engine, target);
        const Records held = numbered("a", 300);
        {
            auto s = storeOf(target);
            QVERIFY(s);
            QVERIFY(fill(*s, startOf("r1"), held));
        }
        auto raw = rawOf(target);
        const bool pg = engine == "postgres";
        if (pg) {
            QVERIFY(raw->exec("INSERT INTO marks VALUES ('importer', '2024-01-01T00:00:00Z')"));
            QVERIFY(raw->exec("BEGIN"));
            QVERIFY(raw->exec("SELECT * FROM marks WHERE name = 'importer' FOR UPDATE"));
        }
        Cli a, b;
        const QString into = pg ? target + "&application_name=marking" : target;
        a.start({"records", "--into", into, "--mark", "importer"});
        b.start({"records", "--into", into, "--mark", "importer"});
        if (pg) {
            // Asked on a connection of its own: inside the lock's transaction
            // the server's activity view would not change.
            auto watcher = rawOf(target);
            while (watcher->value("SELECT count(*) FROM pg_stat_activity WHERE application_name ="
                                  " 'marking' AND wait_event_type = 'Lock'")
                           .toInt() < 2 &&
                   !a.process().waitForFinished(0) && !b.process().waitForFinished(0))
                QThread::msleep(5);
            QVERIFY(raw->exec("COMMIT"));
        }
        CliRun runs[] = {a.finish(), b.finish()};
        Records all;
        for (const CliRun& run : runs) {
            // SQLite may turn one away once its lock wait is over: that one
            // handed nothing out.
            QVERIFY2(run.exitCode == 0 || (!pg && run.exitCode == 6), run.err.constData());
            if (run.exitCode == 0)
                all += recordsOf(run.out, "lines");
        }
        Cli last;
        all +=
            recordsOf(last.run({"records", "--into", target, "--mark", "importer"}).out, "lines");
        QCOMPARE(all, held);
        QCOMPARE(raw->value("SELECT count(*) FROM handed_out").toInt(), held.size());
    }

    // The collections with their outcome, as csv and json.
    void collectionsListed_data() { engines(); }
    void collectionsListed() {
        QFETCH(QString, engine);
        FRESH(engine, target);
        {
            auto s = storeOf(target);
            QVERIFY(s);
            const qint64 done = fill(*s, startOf("r1"), numbered("a", 3));
            QVERIFY(done);
            QVERIFY(s->markCleared(done));
            QVERIFY(s->markVerified(done));
            QVERIFY(fill(*s, startOf("r1"), numbered("a", 4)));
            CollectionStart late = startOf("r2");
            late.startedUtc = kNight.addDays(1);
            QVERIFY(s->recordFailure(late, "the upload", "the reader stopped answering"));
        }
        Cli cli;
        CliRun run = cli.run({"records", "--into", target, "--collections", "--format", "json"});
        QCOMPARE(run.exitCode, 0);
        const QList<QJsonObject> rows = jsonLines(run.out);
        QCOMPARE(rows.size(), 3);
        QCOMPARE(rows[0]["records"].toInt(), 3);
        QCOMPARE(rows[0]["newRecords"].toInt(), 3);
        QCOMPARE(rows[0]["outcome"].toString(), QString("done"));
        QVERIFY(rows[0]["cleared"].toBool() && rows[0]["verified"].toBool());
        QCOMPARE(rows[1]["records"].toInt(), 4);
        QCOMPARE(rows[1]["newRecords"].toInt(), 1);
        QVERIFY(!rows[1]["cleared"].toBool());
        QCOMPARE(rows[2]["outcome"].toString(), QString("failed"));
        QCOMPARE(rows[2]["failedStep"].toString(), QString("the upload"));
        QCOMPARE(rows[2]["failedReason"].toString(), QString("the reader stopped answering"));
        QCOMPARE(rows[2]["label"].toString(), QString("r2"));

        run = cli.run({"records", "--into", target, "--collections", "--format", "csv", "--until",
                       "2024-05-02T00:00Z"});
        QCOMPARE(run.exitCode, 0);
        const auto csv = csvRows(run.out);
        QCOMPARE(csv.size(), 3);
        QCOMPARE(csv[0].mid(9, 5), (QList<QByteArray>{"outcome", "failed_step", "failed_reason",
                                                      "cleared", "verified"}));
        QCOMPARE(csv[1].mid(9, 5), (QList<QByteArray>{"done", "", "", "yes", "yes"}));
        run = cli.run({"records", "--into", target, "--collections"});
        QVERIFY2(run.out.contains("4 records, 1 new  done\n"), run.out.constData());
        QVERIFY2(run.out.contains("failed at the upload: the reader stopped answering"),
                 run.out.constData());
    }

    // Refused before anything is read, or when the database cannot be
    // read, each naming the database and the reason.
    void refused_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("message");
        QTest::newRow("no --into") << QStringList{"records"} << 2 << "records needs --into";
        QTest::newRow("a password")
            << QStringList{"records", "--into", "postgresql://u:hunter2@host/db"} << 2
            << "--into: the database URI holds a password";
        QTest::newRow("a password to push to")
            << QStringList{"records", "--into", "x.sqlite", "--push",
                           "postgresql://host/db?password=hunter2"}
            << 2 << "--push: the database URI holds a secret (password=)";
        QTest::newRow("window format")
            << QStringList{"records", "--into", "x.sqlite", "--format", "window"} << 2
            << "records --format takes lines, csv or json";
        QTest::newRow("a bad time")
            << QStringList{"records", "--into", "x.sqlite", "--since", "yesterday"} << 2
            << "--since takes an ISO 8601 date or date-time";
        QTest::newRow("--json to standard output")
            << QStringList{"records", "--into", "x.sqlite", "--json"} << 2
            << "--json goes with --to or --push";
        QTest::newRow("a filter on the push")
            << QStringList{"records",          "--into",   "x.sqlite", "--push",
                           "postgresql:///db", "--reader", "r1"}
            << 2 << "--push takes no filter";
        QTest::newRow("the database as the output")
            << QStringList{"records", "--into", "x.sqlite", "--to", "./x.sqlite"} << 2
            << "--to names the database of --into";
        QTest::newRow("its journal as the output")
            << QStringList{"records", "--into", "x.sqlite", "--to", "x.sqlite-wal"} << 2
            << "--to names the database of --into";
        QTest::newRow("a file to push to")
            << QStringList{"records", "--into", "x.sqlite", "--push", "y.sqlite"} << 2
            << "--push takes a postgresql:// URI";
        QTest::newRow("a missing file")
            << QStringList{"records", "--into", "missing.sqlite"} << 3
            << "the database missing.sqlite: open failed: there is no such file";
    }
    void refused() {
        QFETCH(QStringList, args);
        QFETCH(int, exitCode);
        QFETCH(QString, message);
        Cli cli;
        const CliRun run = cli.run(args);
        QCOMPARE(run.exitCode, exitCode);
        QVERIFY2((run.out + run.err).contains(message.toUtf8()), run.err.constData());
        QVERIFY(run.err.count('\n') <= 2);
        QVERIFY(!QFileInfo::exists(cli.path("missing.sqlite")));
        QVERIFY(!QFileInfo::exists(cli.path("x.sqlite")));
        QVERIFY(!(run.out + run.err).contains("hunter2"));
    }

    void newerSchemaRefused_data() { engines(); }
    void newerSchemaRefused() {
        QFETCH(QString, engine);
        FRESH(engine, target);
        QVERIFY(storeOf(target));
        QVERIFY(rawOf(target)->exec("INSERT INTO schema_version VALUES (99, '2030-01-01T00:00Z')"));
        Cli cli;
        const CliRun run = cli.run({"records", "--into", target, "--json", "--to", "x.txt"});
        QCOMPARE(run.exitCode, 3);
        QCOMPARE(jsonOf(run.out)["message"].toString(),
                 QString("the database %1: the schema's check failed: its schema is version 99, "
                         "newer than this program's version %2; use a newer program")
                     .arg(target)
                     .arg(currentSchemaVersion));
        QVERIFY(!QFileInfo::exists(cli.path("x.txt")));
    }

    // A version 2 database with records is brought to version 3 by records
    // and exports what it held; --mark works on it at once.
    void migratedFromVersion2_data() { engines(); }
    void migratedFromVersion2() {
        QFETCH(QString, engine);
        FRESH(engine, target);
        const auto kind =
            engine == "sqlite" ? StoreTarget::Engine::Sqlite : StoreTarget::Engine::Postgres;
        {
            auto raw = rawOf(target);
            for (int version : {1, 2}) {
                for (const QString& sql : schemaStep(kind, version))
                    QVERIFY(raw->exec(sql));
                QVERIFY(raw->exec(QString("INSERT INTO schema_version VALUES (%1, "
                                          "'2024-01-01T00:00:00.000Z')")
                                      .arg(version)));
            }
            QVERIFY(raw->exec("INSERT INTO reader_runs (site, reader_label, identification,"
                              " first_digest, generation, created_utc) VALUES ('s', 'old', 'id',"
                              " 'd', 0, '2024-01-01T00:00:00.000Z')"));
            QVERIFY(raw->exec("INSERT INTO collections (site, reader_label, port, identification,"
                              " run_id, started_utc, ended_utc, outcome, records_held,"
                              " records_added) VALUES ('s', 'old', 'p', 'id', 1,"
                              " '2024-01-01T00:00:00.000Z', '2024-01-01T00:00:01.000Z', 'done',"
                              " 1, 1)"));
            QVERIFY(raw->exec("INSERT INTO records (run_id, position, collection_id, bytes,"
                              " digest, collected_utc, site) VALUES (1, 1, 1, 'kept', 'd',"
                              " '2024-01-01T00:00:00.000Z', 's')"));
        }
        Cli cli;
        const CliRun run = cli.run({"records", "--into", target, "--mark", "m"});
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(run.out, QByteArray("kept\n"));
        auto raw = rawOf(target);
        QCOMPARE(raw->value("SELECT MAX(version) FROM schema_version").toInt(), 3);
        QCOMPARE(raw->value("SELECT count(*) FROM handed_out").toInt(), 1);
        QCOMPARE(raw->value("SELECT count(*) FROM store_origin").toInt(), 1);
    }

    // The outbox: everything once to the server, the flags that change
    // after a push going along at the next, nothing again when all went.
    void pushed() {
        FRESH("sqlite", local);
        FRESH("postgres", server);
        auto s = storeOf(local);
        QVERIFY(s);
        const qint64 first = fill(*s, startOf("r1"), numbered("a", 3));
        QVERIFY(first);
        QVERIFY(fill(*s, startOf("r2", "site B"), {QByteArray("x\0y", 3), "\xff"}));
        QVERIFY(s->recordFailure(startOf("r3"), "the open", "the port is in use"));
        Cli cli;
        CliRun run = cli.run({"records", "--into", local, "--push", server, "--json"});
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(jsonOf(run.out)["collections"].toInt(), 3);
        QCOMPARE(jsonOf(run.out)["records"].toInt(), 5);
        // The server exports the same bytes the site collected.
        run = cli.run({"records", "--into", server, "--format", "json", "--reader", "r2"});
        QCOMPARE(recordsOf(run.out, "json"), (Records{QByteArray("x\0y", 3), "\xff"}));
        QCOMPARE(jsonLines(run.out)[0]["site"].toString(), QString("site B"));
        run = cli.run({"records", "--into", server, "--collections", "--format", "json"});
        const QList<QJsonObject> rows = jsonLines(run.out);
        QCOMPARE(rows.size(), 3);
        QCOMPARE(rows[2]["failedReason"].toString(), QString("the port is in use"));

        QVERIFY(s->markCleared(first));
        run = cli.run({"records", "--into", local, "--push", server, "--json"});
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(jsonOf(run.out)["collections"].toInt(), 1);
        auto raw = rawOf(server);
        QCOMPARE(raw->value("SELECT count(*) FROM collections WHERE cleared").toInt(), 1);
        run = cli.run({"records", "--into", local, "--push", server, "--json"});
        QCOMPARE(jsonOf(run.out)["collections"].toInt(), 0);
        QCOMPARE(raw->value("SELECT count(*) FROM records").toInt(), 5);
        QCOMPARE(raw->value("SELECT count(*) FROM collections").toInt(), 3);
    }

    // A server that cannot be reached: a clear failure, nothing marked.
    void pushToUnreachableServer() {
        FRESH("sqlite", local);
        {
            auto s = storeOf(local);
            QVERIFY(s);
            QVERIFY(fill(*s, startOf("r1"), numbered("a", 3)));
        }
        const QString nowhere = "postgresql:///db?host=" + folder_.filePath("no-server") +
                                "&user=quar&connect_timeout=2";
        Cli cli;
        const CliRun run = cli.run({"records", "--into", local, "--push", nowhere});
        QCOMPARE(run.exitCode, 3);
        QVERIFY2(run.err.contains(("the database " + nowhere +
                                   ": open failed: the server "
                                   "cannot be reached")
                                      .toUtf8()),
                 run.err.constData());
        QCOMPARE(rawOf(local)->value("SELECT count(*) FROM pushed").toInt(), 0);
    }

    // The server goes away midway, or its answer to a commit is lost: the
    // push fails, and the next one (the server back) leaves every record
    // and collection on the server exactly once.
    void pushInterrupted_data() {
        QTest::addColumn<bool>("serverStops");
        QTest::newRow("the server stopped midway") << true;
        QTest::newRow("an answer lost") << false;
    }
    void pushInterrupted() {
        QFETCH(bool, serverStops);
        FRESH("sqlite", local);
        FRESH("postgres", server);
        auto s = storeOf(local);
        QVERIFY(s);
        for (int i = 1; i <= 4; ++i)
            QVERIFY(fill(*s, startOf(QString("r%1").arg(i)), numbered("a", 10 * i)));
        {
            auto central = storeOf(server);
            QVERIFY(central);
            int committed = 0;
            PushOptions options;
            options.afterServerCommit = [&](qint64) {
                ++committed;
                if (!serverStops)
                    return committed < 2; // the second's answer lost
                if (committed == 2)
                    server_->stop();
                return true;
            };
            const Pushed pushed = pushOutbox(*s, *central, options);
            QVERIFY(!pushed.ok);
            QCOMPARE(pushed.collections, serverStops ? 2 : 1);
            QVERIFY2(pushed.reason.contains("the push of collection"), qPrintable(pushed.reason));
            if (serverStops) {
                QVERIFY2(pushed.reason.contains(server), qPrintable(pushed.reason));
                QVERIFY(server_->start());
            }
        }
        QCOMPARE(rawOf(local)->value("SELECT count(*) FROM pushed").toInt(), serverStops ? 2 : 1);
        Cli cli;
        const CliRun run = cli.run({"records", "--into", local, "--push", server, "--json"});
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(jsonOf(run.out)["collections"].toInt(), serverStops ? 2 : 3);
        auto raw = rawOf(server);
        QCOMPARE(raw->value("SELECT count(*) FROM records").toInt(), 100);
        QCOMPARE(raw->value("SELECT count(*) FROM (SELECT DISTINCT c.reader_label, r.bytes"
                            " FROM records r JOIN collections c ON c.id = r.collection_id) t")
                     .toInt(),
                 100);
        QCOMPARE(raw->value("SELECT count(*) FROM collections").toInt(), 4);
        QCOMPARE(rawOf(local)->value("SELECT count(*) FROM pushed").toInt(), 4);
    }
};

QTEST_GUILESS_MAIN(CliRecordsTest)
#include "cli_records_test.moc"
