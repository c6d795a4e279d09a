// Termination signals handed to the program's own thread.

#include "signal_watcher.h"

#include <QTest>

#include <csignal>
#include <stdexcept>
#include <unistd.h>

namespace {
void (*handlerOf(int number))(int) {
    struct sigaction current {};
    ::sigaction(number, nullptr, &current);
    return current.sa_handler;
}

void noted(int) {}

// Sets a signal's handler for a scope, then puts the earlier one back.
struct HandlerFor {
    HandlerFor(int n, void (*handler)(int)) : number(n) {
        struct sigaction action {};
        action.sa_handler = handler;
        sigemptyset(&action.sa_mask);
        ::sigaction(number, &action, &previous);
    }
    ~HandlerFor() { ::sigaction(number, &previous, nullptr); }
    int number;
    struct sigaction previous {};
};
} // namespace

class SignalWatcherTest : public QObject {
    Q_OBJECT
private slots:
    // Each signal reaches the callback with its number, from the event
    // loop and not from inside the handler; the earlier handling comes back
    // once the watcher is gone.
    void deliversOnTheEventLoop_data() {
        QTest::addColumn<int>("number");
        QTest::newRow("SIGTERM") << SIGTERM;
        QTest::newRow("SIGINT") << SIGINT;
        QTest::newRow("SIGHUP") << SIGHUP;
    }
    void deliversOnTheEventLoop() {
        QFETCH(int, number);
        void (*const before)(int) = handlerOf(number);
        QList<int> received;
        {
            const termination::SignalWatcher watcher([&](int n) { received << n; });
            QVERIFY(handlerOf(number) != before);
            QCOMPARE(watcher.firstSignal(), 0);
            QCOMPARE(::raise(number), 0);
            QCOMPARE(::kill(::getpid(), number), 0);
            QVERIFY(received.isEmpty());
            // Known at once, before the event loop has handed it over.
            QCOMPARE(watcher.firstSignal(), number);
            QTRY_COMPARE(received, (QList<int>{number, number}));
        }
        QVERIFY(handlerOf(number) == before);
    }

    // A later signal never replaces the first: a SIGINT on the heels of a
    // SIGTERM still ends the run as the SIGTERM asked. Each still reaches
    // the callback, in order.
    void firstSignalStaysTheFirst() {
        QList<int> received;
        const termination::SignalWatcher watcher([&](int n) { received << n; });
        QCOMPARE(::raise(SIGTERM), 0);
        QCOMPARE(::raise(SIGINT), 0);
        QCOMPARE(::raise(SIGHUP), 0);
        QCOMPARE(watcher.firstSignal(), SIGTERM);
        QTRY_COMPARE(received, (QList<int>{SIGTERM, SIGINT, SIGHUP}));
        QCOMPARE(watcher.firstSignal(), SIGTERM);
    }

    // A new watcher starts with no signal, whatever an earlier one caught.
    void firstSignalIsPerWatcher() {
        {
            const termination::SignalWatcher earlier([](int) {});
            QCOMPARE(::raise(SIGHUP), 0);
            QCOMPARE(earlier.firstSignal(), SIGHUP);
        }
        const termination::SignalWatcher watcher([](int) {});
        QCOMPARE(watcher.firstSignal(), 0);
        QCOMPARE(::raise(SIGINT), 0);
        QCOMPARE(watcher.firstSignal(), SIGINT);
    }

    // Only the signals asked for; one ignored by the starter stays ignored.
    void leavesOthersAlone() {
        const HandlerFor ignored(SIGHUP, SIG_IGN);
        const HandlerFor own(SIGUSR1, noted);
        QList<int> received;
        {
            const termination::SignalWatcher watcher([&](int n) { received << n; },
                                                     {SIGHUP, SIGUSR2});
            QVERIFY(handlerOf(SIGHUP) == SIG_IGN);
            QVERIFY(handlerOf(SIGUSR1) == &noted);
            QCOMPARE(::raise(SIGHUP), 0);
            QCOMPARE(::raise(SIGUSR1), 0);
            QCOMPARE(::raise(SIGUSR2), 0);
            // Had SIGHUP been watched, its number would be ahead in the pipe.
            QTRY_COMPARE(received, QList<int>{SIGUSR2});
        }
    }

    void oneAtATime() {
        const termination::SignalWatcher first([](int) {});
        QVERIFY_THROWS_EXCEPTION(std::logic_error, termination::SignalWatcher([](int) {}));
    }
};

QTEST_GUILESS_MAIN(SignalWatcherTest)
#include "signal_watcher_test.moc"
