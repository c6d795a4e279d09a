// The docking policy of a watch as a table of sequences: what each poll,
// collection and relock of one adapter found, and what the policy said and
// asked for. No thread, no port: the clock is the table's.

#include "docking.h"

#include <QTest>

namespace {

// Every event as a short word, in order.
class Recorded final : public fleet::FleetEvents {
public:
    // The single transcript of a run. The overrides below and the test's own lambda both append to
    // it, so a comparison checks how events and requests interleave, not just that each occurred.
    QStringList said;
    void adapterAdded(const QString&) override { said << "added"; }
    void adapterRemoved(const QString&) override { said << "removed"; }
    void unavailable(const QString&, const serial::OpenFailure&) override { said << "unavailable"; }
    void docked(const QString&, const QByteArray& id) override {
        said << "docked:" + QString::fromLatin1(id);
    }
    void relocked(const QString&, const ops::CollectResult&) override { said << "relocked"; }
    void collected(const QString&, const ops::CollectResult&) override { said << "collected"; }
    // A missing retryIn is written as "-". Any step other than Identify reads as "collect", so a
    // failed relock also appears as failed:collect.
    void failed(const QString&, const ops::CollectResult& r, std::optional<int> retryIn) override {
        said << QStringLiteral("failed:%1:%2")
                    .arg(r.step == ops::Step::Identify ? "identify" : "collect",
                         retryIn ? QString::number(*retryIn) : QStringLiteral("-"));
    }
    void takenOut(const QString&) override { said << "out"; }
};

// Turns a script token into the result of a finished collection. "ok" and "cleared" leave status
// and step at their defaults and differ only in the cleared flag.
ops::CollectResult collectResult(const QString& token, const QByteArray& id) {
    ops::CollectResult r;
    r.identification = id;
    if (token == "ok" || token == "cleared") {
        r.cleared = token == "cleared";
    } else if (token == "gone") {
        // The reader went away before it could be identified, so the result names nobody, whatever
        // id was passed in.
        r.status = ops::Status::NotConnected;
        r.step = ops::Step::Identify;
        r.identification.clear();
    } else if (token == "stop") {
        r.status = ops::Status::Cancelled;
        r.step = ops::Step::Upload;
    } else { // "fail", "unlocked": a comm error, the second leaving the reader open
        r.status = ops::Status::CommError;
        r.step = ops::Step::Upload;
        r.relockFailed = token == "unlocked";
    }
    return r;
}

} // namespace

class DockingTest : public QObject {
    Q_OBJECT
private slots:
    // A script of what one adapter found, a token each:
    //   A, B       a poll answered by that identification; A+ / A0: and the
    //              reader holds records / holds none (asked when cleared)
    //   -          a poll that not one byte answered; ~ bytes cut short
    //   x          its port cannot be opened; ? a round it is not listed
    //   ok, cleared, fail, unlocked, gone, stop
    //              how the collection asked for ended; lock, lockfail: the relock
    //   +N         N seconds pass
    // and what was said and asked for (collect, relock, poll rounds left out).
    void sequences_data() {
        QTest::addColumn<bool>("clear");
        QTest::addColumn<bool>("once");
        QTest::addColumn<QString>("script");
        QTest::addColumn<QString>("expected");
        // Fixes once to false for every row added through it; the one row that needs it true is
        // built by hand at the end.
        auto row = [](const char* name, bool clear, const char* script, const char* expected) {
            QTest::newRow(name) << clear << false << QString(script) << QString(expected);
        };
        row("docked, collected, left alone", false, "A ok A A A", "docked:A collect collected");
        row("one lost answer is no undocking", false, "A ok - A - A", "docked:A collect collected");
        // The first "-" adds no word, the second adds "out". The same identification then counts
        // as a new docking and is collected again.
        row("two in a row take it out", false, "A ok - - A ok",
            "docked:A collect collected out docked:A collect collected");
        row("swap to another identification", false, "A ok B ok",
            "docked:A collect collected out docked:B collect collected");
        row("swap between identical uncleared readers is not seen", false, "A ok A A",
            "docked:A collect collected");
        // Once cleared, A0 changes nothing, while A+ starts a new docking with no "out" before it.
        row("cleared reader holding records again", true, "A cleared A0 A0 A+ cleared A0",
            "docked:A collect collected docked:A collect collected");
        // The collection ended with cleared false, so the "+" must have no effect even though
        // clearing is switched on.
        row("uncleared reader is not asked", true, "A ok A+", "docked:A collect collected");
        row("cut short: said once, not docked", false, "~ ~ A ok",
            "failed:identify:1 docked:A collect collected");
        // The cut-short answer between the two misses breaks the run, so they do not add up to an
        // undocking.
        row("cut short keeps a docked reader docked", false, "A ok - ~ - A",
            "docked:A collect collected failed:identify:1");
        row("unopened port keeps the docking", false, "A ok x x A",
            "docked:A collect collected unavailable");
        // The first failure at second 0 sets a pause of 2: polls at 0 and 1 ask for nothing, the
        // one at 2 collects. That fails too and sets a pause of 4, so the poll at 5 is still quiet
        // and the one at 6 collects.
        row("failure waits for its pause", false, "A fail A +1 A +1 A fail +3 A +1 A ok",
            "docked:A collect failed:collect:2 collect failed:collect:4 collect collected");
        // The clock never moves here, so undocking must drop both the running pause and the
        // doubling: A is collected at once and its next failure says 2, not 4.
        row("failures start again at a new docking", false, "A fail - - A fail",
            "docked:A collect failed:collect:2 out docked:A collect failed:collect:2");
        row("out between poll and collection", false, "A gone A ok",
            "docked:A collect collect collected");
        // "gone" counts as the first miss, so a single "-" after it is enough for "out".
        row("out between poll and collection, and stays out", false, "A gone - A",
            "docked:A collect out docked:A collect");
        // The owed relock outlives the undocking. Once it succeeds, the collection is asked for
        // straight away, without another poll.
        row("left unlocked: locked again first", false, "A unlocked - - A lock ok",
            "docked:A collect failed:collect:2 out docked:A relock relocked collect collected");
        // A failed relock has its own pause of 2; after 4 seconds the next poll asks for the
        // relock again, and no collection comes before it succeeds.
        row("left unlocked: failing until locked", false, "A unlocked - - A lockfail +4 A lock ok",
            "docked:A collect failed:collect:2 out docked:A relock failed:collect:2 relock "
            "relocked "
            "collect collected");
        row("left unlocked: another reader is collected as ever", false, "A unlocked - - B ok",
            "docked:A collect failed:collect:2 out docked:B collect collected");
        row("a stop says nothing of the cradle", false, "A stop",
            "docked:A collect failed:collect:-");
        row("missing from two listings keeps its state", false, "A ok ? ? A",
            "docked:A collect collected");
        // "removed" is the word for LetGo as well as for adapterRemoved, so a policy that did both
        // would fail this row.
        row("missing from three is let go", false, "A ok ? ? ?",
            "docked:A collect collected removed");
        QTest::newRow("once: no next try")
            << false << true << QString("A fail") << QString("docked:A collect failed:collect:-");
    }
    void sequences() {
        QFETCH(bool, clear);
        QFETCH(bool, once);
        QFETCH(QString, script);
        QFETCH(QString, expected);
        Recorded events;
        fleet::Docking docking(QStringLiteral("cradle-1"), {1, once, clear}, events);
        fleet::Clock::time_point now{};
        // The last identification that answered in full; later collection and relock results carry
        // it.
        QByteArray docked;
        // Runs after the policy call has returned, so events raised inside the call stand before
        // the request it returned. Other values, Poll among them, add no word.
        auto asked = [&](fleet::Docking::Next next) {
            using Next = fleet::Docking::Next;
            if (next == Next::Collect)
                events.said << "collect";
            else if (next == Next::Relock)
                events.said << "relock";
            else if (next == Next::LetGo)
                events.said << "removed";
        };
        // The order of the branches matters: "lock" and "lockfail" must be caught before the
        // general lowercase branch, and that branch requires more than one character so that "x"
        // still reaches the polls.
        for (const QString& token : script.split(' ')) {
            if (token.startsWith('+')) {
                now += std::chrono::seconds(token.mid(1).toInt());
            } else if (token == "?") {
                asked(docking.roundStarts(false));
            } else if (token == "lock" || token == "lockfail") {
                ops::CollectResult r;
                r.identification = docked;
                r.relocked = token == "lock";
                r.relockFailed = !r.relocked;
                if (!r.relocked) {
                    r.status = ops::Status::CommError;
                    r.step = ops::Step::Relock;
                }
                asked(docking.relockEnded(r, now));
            } else if (token.size() > 1 && token.front().isLower()) {
                asked(docking.collectionEnded(collectResult(token, docked), now));
            } else {
                // A listed round has to ask for a poll before a poll result is handed in.
                QCOMPARE(docking.roundStarts(true), fleet::Docking::Next::Poll);
                fleet::PollResult poll;
                if (token == "-") {
                    poll.kind = fleet::PollResult::Kind::Absent;
                } else if (token == "~") {
                    poll.kind = fleet::PollResult::Kind::Partial;
                    // docked stays as it was, since a fragment identifies no reader.
                    poll.identification = "QUAR ZT";
                } else if (token == "x") {
                    poll.kind = fleet::PollResult::Kind::CannotOpen;
                } else {
                    poll.kind = fleet::PollResult::Kind::Answered;
                    // Only the first letter is the identification, so A+ and A0 are both reader A.
                    poll.identification = docked = token.left(1).toLatin1();
                    // Records are reported only if the policy asked; otherwise holdsRecords keeps
                    // its default and the suffix is ignored.
                    if (token.size() > 1 && docking.asksForRecords())
                        poll.holdsRecords = token.endsWith('+');
                }
                asked(docking.polled(poll, now));
            }
        }
        QCOMPARE(events.said.join(' '), expected);
    }

    // The reader owed its password is the one that was docked, and only it.
    void owedRelockNamesTheReader() {
        Recorded events;
        fleet::Docking docking(QStringLiteral("cradle-1"), {5, false, false}, events);
        fleet::PollResult poll;
        poll.kind = fleet::PollResult::Kind::Answered;
        poll.identification = "QUAR ZT SERIES  1 V2.10";
        docking.polled(poll, {});
        // Docking alone creates no debt; only the failed collection below does.
        QVERIFY(!docking.owedRelock());
        docking.collectionEnded(collectResult("unlocked", poll.identification), {});
        // The empty fallback turns a missing debt into a failed comparison instead of a read of an
        // empty optional.
        QCOMPARE(docking.owedRelock().value_or(QByteArray()), poll.identification);
        QVERIFY(docking.failingSince().has_value());
    }
};

// Runs on a QCoreApplication, so the test needs no display.
QTEST_GUILESS_MAIN(DockingTest)
#include "docking_test.moc"
