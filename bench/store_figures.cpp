// The record store's figures: what --into adds to a verified collection
// (the database's commit and read-back sit between the passes, where the
// line is idle), and sixty-four readers into one PostgreSQL server at once.
// The server is the benchmark's own, as the tests start theirs.

#include "figure.h"
#include "host.h"
#include "parallel_collect.h"
#include "passes.h"
#include "stats.h"

#include "collection.h"
#include "postgres_server.h"
#include "reader_link.h"
#include "store_keeper.h"
#include "store_target.h"

#include <QFile>
#include <QTemporaryDir>

#include <QThread>

#include <memory>

#include <unistd.h>

namespace bench {

namespace {
constexpr double kGoalAddedPercent = 2.0;

// Nobody attends a benchmark, so reports are dropped and a question is answered with no. A
// collection that depends on a yes would not go through here.
class NoEvents final : public ops::Events {
public:
    void report(const ops::Outcome&) override {}
    bool confirm(Question) override { return false; }
};

// What one collection gave. When problem is set, the times are not to be used: the two line times
// may still be 0. storeVerified checks it before it divides by any of them.
struct Timed {
    double seconds = 0;   // the call to collect() to its return
    double passLine = 0;  // s, the first pass's bytes on the line
    double betweenMs = 0; // the first pass's end to the second's start
    std::string problem;  // empty when it went as it should
};

// One verified collection with a clear, into target when it is set.
Timed collectInto(const std::vector<std::string>& records, const QString& folder,
                  const std::optional<store::StoreTarget>& target) {
    // Declared ahead of the link, and so destroyed after it: the simulated port outlives the link
    // that was handed to collect.
    sim::SimReader reader(readerWith(records));
    reader.setByteTime(kPacedLine.byteTime);
    reader.setTurnaround(kPacedLine.turnaround);
    ops::CollectRequest request;
    request.device = QString::fromStdString(reader.portName());
    request.file = folder + QStringLiteral("/night.txt");
    request.clear = true;
    // Without a target the keeper stays unset, which is what makes the run the files-alone
    // baseline.
    if (target)
        request.keeper = keeper::storeOpener(*target, {QStringLiteral("bench"), QString()});
    NoEvents events;
    serial::ReaderLink link;
    const auto started = Clock::now();
    const ops::CollectResult r = ops::collect(link, events, request);
    Timed t;
    t.seconds = toSeconds(Clock::now() - started);
    // Exactly two passes are required, because the comparison and the pause between passes rest on
    // them. A collection that succeeded after three would have spent another pass on the line and
    // distort the percentage.
    if (!r.ok() || !r.verified || r.passes != 2)
        t.problem = std::string("ended as ") + ops::statusName(r.status) + " after " +
                    std::to_string(r.passes) + " passes" +
                    (r.store.reason.isEmpty() ? "" : ": " + r.store.reason.toStdString());
    else if (target && (r.store.outcome != ops::StoreFacts::Outcome::Stored ||
                        r.store.newRecords != qint64(records.size())))
        t.problem = "stored " + std::to_string(r.store.newRecords) + " of " +
                    std::to_string(records.size()) + " records";
    if (!t.problem.empty())
        return t;
    try { // on a thread of its own: nothing may leave it
        // Read after the clock has stopped, so the search through the trace is not part of the
        // measured time. An exception here becomes text in problem, which storeVerified turns back
        // into a BenchFailure on its own thread.
        const Passes p = passesIn(reader.trace(), "record store");
        t.passLine = p.passLine;
        t.betweenMs = p.betweenMs;
    } catch (const BenchFailure& e) {
        t.problem = e.what();
    }
    return t;
}

// Turns a target that cannot be parsed into a BenchFailure. storeVerified calls it before it
// starts any thread, where throwing is still allowed.
std::optional<store::StoreTarget> target(const QString& text) {
    const store::ParsedTarget parsed = store::parseStoreTarget(text);
    if (!parsed.target)
        throw BenchFailure("record store: " + parsed.error.toStdString());
    return parsed.target;
}

// The CPU seconds of a process and of its children it has reaped.
double processCpu(qint64 pid) {
    // Gives 0 if the process cannot be read, so a caller that takes a difference gets a number in
    // any case.
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    // The command's name may itself hold spaces and parentheses, so the search is for the last
    // closing one, and splitting starts two characters on, at the state.
    const QByteArray text = stat.readAll();
    // The fields after the command's closing parenthesis, from the state.
    const QList<QByteArray> f = text.mid(text.lastIndexOf(')') + 2).split(' ');
    if (f.size() < 15)
        return 0;
    const double ticks = double(::sysconf(_SC_CLK_TCK));
    // The state is field 3 of the file and f[0] here, so fields 14 to 17 are f[11] to f[14]: user
    // and system time, then the same for reaped children. At 100 ticks a second, 250 + 50 + 600 +
    // 100 ticks make 10 s.
    return (f[11].toDouble() + f[12].toDouble() + f[13].toDouble() + f[14].toDouble()) / ticks;
}

// The first line of the server's postmaster.pid is its process id. An unreadable file gives 0, for
// which Linux has no folder in /proc, so processCpu then gives 0 too.
qint64 postmasterPid(const testdb::PostgresServer& server) {
    QFile pidFile(server.dataDir() + QStringLiteral("/postmaster.pid"));
    if (!pidFile.open(QIODevice::ReadOnly))
        return 0;
    return pidFile.readLine().trimmed().toLongLong();
}
} // namespace

// Measures the cost of a database as a ratio of whole collections that run side by side, so that
// load on the machine falls on the baseline as well as on the two databases.
FigureResult storeVerified(const Settings& settings) {
    const int count = settings.smoke ? 10 : 2000;
    const std::vector<std::string> records = sampleRecords(count);
    QTemporaryDir dir;
    if (!dir.isValid())
        throw BenchFailure("record store: no folder for the files");
    // A folder each, since every collection writes a night.txt of its own.
    for (const char* name : {"files", "sqlite", "postgres"})
        QDir(dir.path()).mkdir(QString::fromLatin1(name));
    testdb::PostgresServer server;
    const bool withServer = server.started();

    // The three collections run at once, each on a line of its own: the
    // lines do not share anything but the processor, which is mostly idle.
    const auto sqliteTarget = target(dir.filePath(QStringLiteral("records.sqlite")));
    // An empty target would make collectInto measure files alone, so the PostgreSQL thread below
    // is created only when the server runs.
    const auto postgresTarget =
        withServer ? target(server.uri(QStringLiteral("postgres"))) : std::nullopt;
    // Each thread writes one of these and nothing reads them until all the threads have been
    // waited for, so they need no lock. They must outlive the threads, which hold references to
    // them.
    Timed files, sqlite, postgres;
    // QThreads: a serial port's notifiers want one.
    std::vector<std::unique_ptr<QThread>> runs;
    runs.emplace_back(
        QThread::create([&] { files = collectInto(records, dir.filePath("files"), {}); }));
    runs.emplace_back(QThread::create(
        [&] { sqlite = collectInto(records, dir.filePath("sqlite"), sqliteTarget); }));
    if (withServer)
        runs.emplace_back(QThread::create(
            [&] { postgres = collectInto(records, dir.filePath("postgres"), postgresTarget); }));
    for (const auto& run : runs)
        run->start();
    // All are waited for before any problem is thrown: destroying a QThread that still runs aborts
    // the program.
    for (const auto& run : runs)
        run->wait();
    // Without a server the PostgreSQL entry keeps its empty problem and passes this check.
    for (const auto& [name, t] : {std::pair{"files alone", &files}, std::pair{"SQLite", &sqlite},
                                  std::pair{"PostgreSQL", &postgres}})
        if (!t->problem.empty())
            throw BenchFailure(std::string("record store: the collection with ") + name + " " +
                               t->problem);
    // Files alone in 100 s and SQLite in 101.5 s give 1.5 %. The result is negative when the
    // database run happened to be the faster one.
    const double sqliteAdded = 100.0 * (sqlite.seconds / files.seconds - 1);
    const double postgresAdded = withServer ? 100.0 * (postgres.seconds / files.seconds - 1) : 0;

    FigureResult f;
    f.key = QStringLiteral("store_verified");
    f.title =
        QStringLiteral("Verified collection of %1 x 40 chars into the record store").arg(count);
    // The sign is an argument of its own and the number is printed without one, so a gain shows as
    // -0.40 and a cost as +0.40.
    f.measured = QStringLiteral("files alone %1 s (%2 x two passes' line time); SQLite %3 s "
                                "(%4%5 %)")
                     .arg(files.seconds, 0, 'f', 2)
                     .arg(files.seconds / (2 * files.passLine), 0, 'f', 3)
                     .arg(sqlite.seconds, 0, 'f', 2)
                     .arg(sqliteAdded >= 0 ? QStringLiteral("+") : QStringLiteral("-"))
                     .arg(std::abs(sqliteAdded), 0, 'f', 2);
    if (withServer)
        f.measured += QStringLiteral("; PostgreSQL %1 s (%2%3 %)")
                          .arg(postgres.seconds, 0, 'f', 2)
                          .arg(postgresAdded >= 0 ? QStringLiteral("+") : QStringLiteral("-"))
                          .arg(std::abs(postgresAdded), 0, 'f', 2);
    else
        f.measured += QStringLiteral("; PostgreSQL not measured (%1)").arg(server.reason());
    f.goal = QStringLiteral("each adds <= %1 %").arg(kGoalAddedPercent, 0, 'f', 0);
    // Without a server the goal counts as missed, whatever SQLite added, because half of it was
    // not measured.
    f.met = sqliteAdded <= kGoalAddedPercent && withServer && postgresAdded <= kGoalAddedPercent;
    f.values = {
        {QStringLiteral("records"), count},
        {QStringLiteral("files_s"), rounded(files.seconds)},
        {QStringLiteral("sqlite_s"), rounded(sqlite.seconds)},
        {QStringLiteral("sqlite_added_percent"), rounded(sqliteAdded, 2)},
        {QStringLiteral("files_between_passes_ms"), rounded(files.betweenMs, 2)},
        {QStringLiteral("sqlite_between_passes_ms"), rounded(sqlite.betweenMs, 2)},
        {QStringLiteral("pass_line_time_s"), rounded(files.passLine)},
    };
    // The PostgreSQL keys are left out if it was not measured, so that a zero is not mistaken for
    // a result.
    if (withServer) {
        f.values.insert(QStringLiteral("postgres_s"), rounded(postgres.seconds));
        f.values.insert(QStringLiteral("postgres_added_percent"), rounded(postgresAdded, 2));
        f.values.insert(QStringLiteral("postgres_between_passes_ms"),
                        rounded(postgres.betweenMs, 2));
    }
    f.note = QStringLiteral(
        "Record store: one verified collection with a clear on each of three lines at once, into "
        "files alone, an SQLite file (WAL, synchronous=FULL) and a PostgreSQL server of the "
        "benchmark's own on a Unix socket; the time of each over that of files alone. The "
        "database's commit and read-back come between the two passes.");
    return f;
}

FigureResult storeCollect64(const Settings& settings) {
    const int readers = settings.smoke ? 4 : 64;
    const int records = settings.smoke ? 2 : 2000;
    testdb::PostgresServer server;
    FigureResult f;
    f.key = QStringLiteral("store_collect_64");
    f.title = QStringLiteral("%1 readers of %2 x 40 chars at once into one PostgreSQL")
                  .arg(readers)
                  .arg(records);
    f.goal = QStringLiteral(">= %1 each; the CPU for the database reported")
                 .arg(kGoalEfficiency, 0, 'f', 2);
    // A server that cannot start ends the figure here, with the reason in place of a measurement
    // and no values.
    if (!server.started()) {
        f.measured = QStringLiteral("not measured: %1").arg(server.reason());
        return f;
    }
    // Without the database first, for what the database's work costs the
    // process; one run each, as a run takes one pass's line time.
    const Collected alone = collectAtOnce(settings, readers, records, {}, 1);
    const qint64 postmaster = postmasterPid(server);
    // Read after the run without the database, so the difference covers the second run alone. The
    // connections' processes enter the sum through the postmaster's reaped children.
    const double serverBefore = processCpu(postmaster);
    const Collected into =
        collectAtOnce(settings, readers, records,
                      {QStringLiteral("--into"), server.uri(QStringLiteral("postgres"))}, 1);
    const double serverCpu = processCpu(postmaster) - serverBefore;

    // The two runs differ only in --into, so 6.0 s of CPU with it and 4.5 s without leave 1.5 s
    // for the database's work.
    f.measured = measuredText(into) +
                 QStringLiteral("; without --into %1 s of CPU, so %2 s for the database's work; "
                                "the server %3 s")
                     .arg(alone.cpu, 0, 'f', 2)
                     .arg(into.cpu - alone.cpu, 0, 'f', 2)
                     .arg(serverCpu, 0, 'f', 2);
    // Only the efficiency of the lines decides; the CPU times are reported without a goal.
    f.met = into.efficiency >= kGoalEfficiency;
    f.values = into.values;
    f.values.insert(QStringLiteral("cpu_s_without_into"), rounded(alone.cpu));
    f.values.insert(QStringLiteral("cpu_s_for_the_database"), rounded(into.cpu - alone.cpu));
    f.values.insert(QStringLiteral("server_cpu_s"), rounded(serverCpu));
    f.note = QStringLiteral("Many readers into PostgreSQL: one quar-zt-cli collect --into of "
                            "every reader, each on its own connection; the process's CPU less "
                            "that of the same run without --into, and the server's own (its "
                            "connections' processes, reaped when they end).");
    return f;
}

} // namespace bench
