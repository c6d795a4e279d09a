#pragma once

// A fleet of cradles watched: every interval each adapter the plan lists is
// polled on a runner of its own, and the docking policy (docking.h) says
// when its reader is collected or given its password back. Runs on the
// calling thread's event loop; the work on the runners' threads.

#include "docking.h"
#include "fleet_events.h"
#include "reader_runner.h"

#include <QEventLoop>
#include <QStringList>
#include <QTimer>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace fleet {

// What the fleet is to do, given by its front end.
class FleetPlan {
public:
    virtual ~FleetPlan() = default;
    // The adapters there now; asked every round.
    virtual QStringList adapters() = 0;
    // The request for the reader on device, made the moment it is
    // collected (a password read anew). Nothing when it cannot be made; the
    // plan has said why, and the reader is tried again as after a failure.
    virtual std::optional<ops::CollectRequest> request(const QString& device) = 0;
};

class FleetWatch {
public:
    FleetWatch(FleetPlan& plan, FleetEvents& events, DockingSettings settings);
    ~FleetWatch();
    FleetWatch(const FleetWatch&) = delete;
    FleetWatch& operator=(const FleetWatch&) = delete;

    // Returns after stop(), or with once when the round's work has ended,
    // or when nobody hears any more and the work running has ended.
    void run();
    // Any time from this thread, also before run(): every poll ends at once,
    // a collection as collect's does (the reader locked again).
    void stop();
    // Where each adapter's link tells its bytes (see LinkTrace): asked for
    // every piece of work on the device; nothing for no trace. Before run().
    using TraceFor = std::function<std::shared_ptr<serial::LinkTrace>(const QString& device)>;
    void traceWith(TraceFor traceFor) { m_traceFor = std::move(traceFor); }

private:
    enum class Work { None, Poll, Relock, Collect };
    struct Adapter {
        Adapter(const QString& device, DockingSettings settings, FleetEvents& events)
            : docking(device, settings, events) {}
        Docking docking;
        Work work = Work::None;
        bool letGo = false; // dropped from the fleet once its work ends
        std::unique_ptr<ReaderRunner> runner;
        ops::CradlePoll polled;
        ops::CollectResult result;
    };

    void round();
    void start(Adapter& a, Work work, ReaderRunner::Work job);
    void ended(Adapter& a);
    void act(Adapter& a, Docking::Next next);
    void dropLetGo();
    bool halted();
    bool finished();

    FleetPlan& m_plan;
    TraceFor m_traceFor;
    FleetEvents& m_events;
    DockingSettings m_settings;
    std::vector<std::unique_ptr<Adapter>> m_adapters;
    std::vector<std::unique_ptr<ReaderRunner>> m_ended;
    // By device: the readers that adapters let go were left unlocked.
    std::map<QString, QByteArray> m_owedRelocks;
    QEventLoop m_loop;
    QTimer m_timer;
    bool m_stopped = false;
};

} // namespace fleet
