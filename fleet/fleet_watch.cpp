/*
 * Rounds on a timer ask the plan for its adapters and tell the Docking of each idle one whether it
 * is still there; act() turns the answer into a poll, a relock or a collection on a new runner.
 * When that work ends, ended() feeds its result back to the Docking and acts on the answer at
 * once, so a poll can lead to a collection without waiting for the next round. All of it runs on
 * the calling thread except the jobs, which fill their adapter's polled or result field before
 * ended() reads it.
 */
#include "fleet_watch.h"

#include "collection.h"
#include "cradle_poll.h"
#include "relock.h"

#include <algorithm>
#include <utility>

namespace fleet {

FleetWatch::FleetWatch(FleetPlan& plan, FleetEvents& events, DockingSettings settings)
    : m_plan(plan), m_events(events), m_settings(settings) {
    // The interval is a promise to the ports: never asked sooner.
    m_timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&m_timer, &QTimer::timeout, &m_loop, [this] { round(); });
}

FleetWatch::~FleetWatch() {
    stop();
    // The runners end (and are waited for) before the adapters they fill.
    for (const auto& a : m_adapters)
        a->runner.reset();
}

void FleetWatch::run() {
    if (m_stopped)
        return;
    // The interval is in seconds: 30 gives a tick every 30000 ms. The timer first fires after a
    // whole interval, hence the direct round below.
    if (!m_settings.once)
        m_timer.start(m_settings.interval * 1000);
    round();
    // If the round started nothing, no ended() would come to quit the loop, and a quit() made
    // before exec() has no effect.
    if (!finished())
        m_loop.exec();
    m_timer.stop();
}

void FleetWatch::round() {
    m_ended.clear();
    if (halted() || m_stopped)
        return;
    const QStringList found = m_plan.adapters();
    for (const auto& a : m_adapters) {
        if (a->work != Work::None || a->letGo)
            continue;
        const Docking::Next next = a->docking.roundStarts(found.contains(a->docking.device()));
        if (next == Docking::Next::LetGo) {
            a->letGo = true;
            m_events.adapterRemoved(a->docking.device());
        } else {
            act(*a, next);
        }
    }
    // Not within the loop above, where erasing would invalidate its iterators.
    dropLetGo();
    for (const QString& device : found) {
        const bool known = std::any_of(m_adapters.begin(), m_adapters.end(), [&](const auto& a) {
            return a->docking.device() == device;
        });
        if (known)
            continue;
        // Held by pointer, so the references that jobs and callbacks capture stay valid when the
        // vector grows.
        m_adapters.push_back(std::make_unique<Adapter>(device, m_settings, m_events));
        // Handed over before the first roundStarts(), so the new Docking knows of the debt when it
        // chooses its first step.
        if (const auto owed = m_owedRelocks.find(device); owed != m_owedRelocks.end()) {
            m_adapters.back()->docking.oweRelock(owed->second);
            m_owedRelocks.erase(owed);
        }
        m_events.adapterAdded(device);
        act(*m_adapters.back(), m_adapters.back()->docking.roundStarts(true));
    }
}

// An adapter let go (unplugged) forgets its reader, but not a password it
// owes that reader: it may come back on the same adapter.
void FleetWatch::dropLetGo() {
    std::erase_if(m_adapters, [this](const auto& a) {
        if (!a->letGo || a->work != Work::None)
            return false;
        if (const auto& owed = a->docking.owedRelock())
            m_owedRelocks[a->docking.device()] = *owed;
        return true;
    });
}

void FleetWatch::act(Adapter& a, Docking::Next next) {
    if (m_stopped || halted())
        return;
    const QString device = a.docking.device();
    switch (next) {
    case Docking::Next::Nothing:
    case Docking::Next::LetGo:
        return;
    case Docking::Next::Poll: {
        // Read on this thread before the start, so that the job never touches the Docking.
        const bool askRecords = a.docking.asksForRecords();
        start(a, Work::Poll, [&a, device, askRecords](serial::ReaderLink& link, ops::Events& e) {
            a.polled = ops::pollCradle(link, e, device, askRecords);
        });
        return;
    }
    case Docking::Next::Relock:
    case Docking::Next::Collect:
        break;
    }
    const std::optional<ops::CollectRequest> request = m_plan.request(device);
    if (!request || (next == Docking::Next::Relock && !request->password)) {
        // No thread is started without a request, or without a password for a relock; the Docking
        // says what follows instead.
        act(a, a.docking.notStarted(Clock::now()));
        return;
    }
    if (next == Docking::Next::Relock) {
        const QByteArray password = *request->password;
        start(a, Work::Relock, [&a, device, password](serial::ReaderLink& link, ops::Events& e) {
            a.result = ops::relock(link, e, device, password);
        });
        return;
    }
    start(a, Work::Collect, [&a, r = *request](serial::ReaderLink& link, ops::Events& e) {
        a.result = ops::collect(link, e, r);
    });
}

void FleetWatch::start(Adapter& a, Work work, ReaderRunner::Work job) {
    a.work = work;
    // ended() has moved the previous runner out by now, so this assignment does not destroy one,
    // which would block until its thread ended.
    a.runner = std::make_unique<ReaderRunner>(
        std::move(job), [this, &a] { ended(a); },
        m_traceFor ? m_traceFor(a.docking.device()) : nullptr);
    a.runner->start();
}

void FleetWatch::ended(Adapter& a) {
    const Work work = std::exchange(a.work, Work::None);
    // Not destroyed from within its own signal.
    m_ended.push_back(std::move(a.runner));
    const Clock::time_point now = Clock::now();
    Docking::Next next = Docking::Next::Nothing;
    if (work == Work::Poll) {
        PollResult poll = pollResult(a.polled);
        // A poll ended by the watch's own stop says nothing of the cradle.
        if (m_stopped || halted())
            poll.kind = PollResult::Kind::Stopped;
        next = a.docking.polled(poll, now);
    } else if (work == Work::Relock) {
        next = a.docking.relockEnded(a.result, now);
    } else {
        next = a.docking.collectionEnded(a.result, now);
    }
    if (!a.letGo)
        act(a, next);
    dropLetGo();
    // Asked after act(), so follow-up work counts as busy: with once, a poll that leads to a
    // collection keeps the loop going until the collection has ended.
    if (finished())
        m_loop.quit();
}

void FleetWatch::stop() {
    m_stopped = true;
    m_timer.stop();
    for (const auto& a : m_adapters) {
        if (a->runner)
            a->runner->stop();
    }
    if (finished())
        m_loop.quit();
}

// Nobody hears of what is done from now on, so nothing new starts; a
// collection running ends as it would.
bool FleetWatch::halted() {
    if (m_events.heard())
        return false;
    // The active timer marks the first time this is noticed, so the polls are stopped once and
    // later calls just answer true.
    if (m_timer.isActive()) {
        m_timer.stop();
        for (const auto& a : m_adapters) {
            if (a->work == Work::Poll)
                a->runner->stop();
        }
    }
    return true;
}

bool FleetWatch::finished() {
    const bool busy = std::any_of(m_adapters.begin(), m_adapters.end(),
                                  [](const auto& a) { return a->work != Work::None; });
    return !busy && (m_settings.once || m_stopped || halted());
}

} // namespace fleet
