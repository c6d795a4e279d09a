// The reader's thread. The reader is sequential, like single-threaded
// firmware: a command is acted on when its last byte counts as received and
// only after everything queued before has been written; then it waits
// `turnaround` and sends the answer one byte per byteTime, each written at
// the end of its slot, against absolute deadlines (line_timing.h).

#include "sim_reader.h"

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

#ifndef _WIN32
#include "pty_line.h"

#include <pthread.h>
#include <sched.h>
#endif

namespace sim {
namespace {

// A reader is hardware: it answers in its own time whatever else the PC is
// doing. Where the system allows it (root, or CAP_SYS_NICE), the reader's
// thread gets a real-time priority, so a busy machine cannot hold its answer
// past the host's time-outs. It only ever sleeps between bytes.
void answerPromptly([[maybe_unused]] std::thread& worker) {
#ifndef _WIN32
    sched_param param{};
    param.sched_priority = 10;
    [[maybe_unused]] const int refused =
        ::pthread_setschedparam(worker.native_handle(), SCHED_FIFO, &param);
#endif
}

} // namespace

struct SimReader::Impl {
    struct Command {
        Clock::time_point ready;
        std::string frame;
    };

    Impl(ReaderState initial, std::shared_ptr<LineEnd> l, std::string n)
        : line(std::move(l)), name(std::move(n)), model(std::move(initial)) {}

    // Set up before the worker starts.
    const std::shared_ptr<LineEnd> line;
    const std::string name;

    mutable std::mutex m;
    mutable std::condition_variable cv;
    // Guarded by m.
    ReaderModel model;
    std::chrono::microseconds byteTime{1042};
    std::chrono::microseconds turnaround{0};
    std::string received;
    std::uint64_t receivedVersion = 0;
    std::vector<std::string> commands;
    std::vector<LineByte> trace;
    std::vector<std::string> injected;
    bool stopping = false;
    bool hangUpRequested = false;
    bool hungUp = false;
    bool docked = true;
    bool outboundDropRequested = false;

    // Worker only.
    LineTiming timing;
    std::deque<Command> pending;

    std::thread worker;

    void start();
    void run();
    void closeLine();
    void receiveFromHost(std::chrono::microseconds bt);
    void deliverDue(Clock::time_point now);
    void actOnCommands(std::chrono::microseconds bt, std::chrono::microseconds ta);
    bool writeDue();
};

void SimReader::Impl::closeLine() {
    std::lock_guard lk(m);
    line->hangUp();
    timing.dropOutbound();
    hungUp = true;
    cv.notify_all();
}

void SimReader::Impl::receiveFromHost(std::chrono::microseconds bt) {
    unsigned char buf[512];
    const std::size_t n = line->receive(buf, sizeof buf);
    if (n > 0)
        timing.arrived(buf, n, Clock::now(), bt);
}

void SimReader::Impl::deliverDue(Clock::time_point now) {
    if (!timing.nextReceived() || *timing.nextReceived() > now)
        return;
    std::lock_guard lk(m);
    while (const auto in = timing.takeReceived(now)) {
        // Sent bytes are stamped when written, possibly after this byte's
        // modelled time: keep the trace in time order.
        auto pos = trace.end();
        while (pos != trace.begin() && std::prev(pos)->at > in->at)
            --pos;
        trace.insert(pos, LineByte{in->at, true, in->byte});
        if (!docked)
            continue; // on the line, but nobody there
        received.push_back(static_cast<char>(in->byte));
        if (auto frame = model.receive(in->byte)) {
            commands.push_back(*frame);
            pending.push_back({in->at, std::move(*frame)});
        }
    }
    ++receivedVersion;
    cv.notify_all();
}

void SimReader::Impl::actOnCommands(std::chrono::microseconds bt, std::chrono::microseconds ta) {
    while (!pending.empty() && !timing.sending()) {
        const Command c = std::move(pending.front());
        pending.pop_front();
        Answer answer;
        {
            std::lock_guard lk(m);
            if (!docked)
                continue;
            answer = model.actOn(c.frame);
            if (hungUp)
                continue;
        }
        const auto start = timing.answerStart(c.ready, ta);
        if (answer.hangUp)
            timing.hangUpAt(start);
        else
            timing.send(answer.bytes, start, bt, answer.gapBefore, answer.gap);
    }
}

// Writes what is due. True when the line is full and we must wait for room.
bool SimReader::Impl::writeDue() {
    while (LineTiming::Chunk* c = timing.due(Clock::now())) {
        if (c->hangUp) {
            closeLine();
            return false;
        }
        long n = 0;
        {
            // Held across the write, so whoever has read a byte from the line
            // then finds it in the trace.
            std::lock_guard lk(m);
            n = line->send(c->bytes.data(), c->bytes.size());
            const auto at = Clock::now();
            for (long i = 0; i < n; ++i)
                trace.push_back({at, false, static_cast<unsigned char>(c->bytes[size_t(i)])});
        }
        if (n == LineEnd::Full)
            return true;
        if (n == LineEnd::Gone) {
            timing.popSent(); // the line is gone; the answer with it
            continue;
        }
        c->bytes.erase(0, static_cast<std::size_t>(n));
        if (c->bytes.empty())
            timing.popSent();
    }
    return false;
}

void SimReader::Impl::run() {
    for (;;) {
        std::chrono::microseconds bt, ta;
        std::vector<std::string> toInject;
        bool closeRequested = false;
        bool dropOutbound = false;
        {
            std::lock_guard lk(m);
            if (stopping)
                return;
            closeRequested = hangUpRequested && !hungUp;
            bt = byteTime;
            ta = turnaround;
            toInject.swap(injected);
            dropOutbound = std::exchange(outboundDropRequested, false);
        }
        if (dropOutbound)
            timing.dropOutbound();
        if (closeRequested)
            closeLine();
        for (const auto& bytes : toInject)
            if (line->isOpen())
                timing.send(bytes, timing.freeFrom(Clock::now()), bt);

        deliverDue(Clock::now());
        actOnCommands(bt, ta);
        const bool full = writeDue();

        const auto now = Clock::now();
        std::optional<Clock::time_point> next;
        auto sooner = [&next](std::optional<Clock::time_point> t) {
            if (t && (!next || *t < *next))
                next = t;
        };
        sooner(timing.nextReceived());
        if (!full)
            sooner(timing.nextDue());
        if (!timing.sending() && !pending.empty())
            sooner(now);
        line->wait(next, full);
        receiveFromHost(bt);
    }
}

void SimReader::Impl::start() {
    worker = std::thread([this] { run(); });
    answerPromptly(worker);
}

#ifndef _WIN32
SimReader::SimReader(ReaderState initial) {
    auto pty = std::make_shared<PtyLine>();
    std::string path = pty->path();
    d = std::make_unique<Impl>(std::move(initial), std::move(pty), std::move(path));
    d->start();
}
#endif

SimReader::SimReader(ReaderState initial, std::shared_ptr<LineEnd> line, std::string name)
    : d(std::make_unique<Impl>(std::move(initial), std::move(line), std::move(name))) {
    d->start();
}

SimReader::~SimReader() {
    {
        std::lock_guard lk(d->m);
        d->stopping = true;
        d->cv.notify_all();
    }
    d->line->wake();
    if (d->worker.joinable())
        d->worker.join();
    d->line->hangUp();
}

std::string SimReader::portName() const {
    return d->name;
}

void SimReader::setByteTime(std::chrono::microseconds t) {
    std::lock_guard lk(d->m);
    d->byteTime = std::max(t, std::chrono::microseconds::zero());
    d->line->wake();
}

void SimReader::setTurnaround(std::chrono::microseconds t) {
    std::lock_guard lk(d->m);
    d->turnaround = std::max(t, std::chrono::microseconds::zero());
    d->line->wake();
}

ReaderState SimReader::state() const {
    std::lock_guard lk(d->m);
    return d->model.state();
}

void SimReader::setState(const ReaderState& s) {
    std::lock_guard lk(d->m);
    d->model.setState(s);
}

void SimReader::setFault(const std::string& name, Fault fault, int skip, int count) {
    std::lock_guard lk(d->m);
    d->model.setFault(name, std::move(fault), skip, count);
}

void SimReader::clearFaults() {
    std::lock_guard lk(d->m);
    d->model.clearFaults();
}

void SimReader::addAfterEnd(std::string record, int ends) {
    std::lock_guard lk(d->m);
    d->model.addAfterEnd(std::move(record), ends);
}

void SimReader::setDocked(bool docked) {
    std::lock_guard lk(d->m);
    if (d->docked == docked)
        return;
    d->docked = docked;
    d->model.dropPartialFrame();
    if (!docked)
        d->outboundDropRequested = true;
    d->line->wake();
}

bool SimReader::docked() const {
    std::lock_guard lk(d->m);
    return d->docked;
}

void SimReader::inject(const std::string& bytes) {
    std::lock_guard lk(d->m);
    if (d->hungUp)
        return;
    d->injected.push_back(bytes);
    d->line->wake();
}

void SimReader::hangUp() {
    std::unique_lock lk(d->m);
    d->hangUpRequested = true;
    d->line->wake();
    d->cv.wait(lk, [this] { return d->hungUp || d->stopping; });
}

std::string SimReader::received() const {
    std::lock_guard lk(d->m);
    return d->received;
}

std::vector<std::string> SimReader::commands() const {
    std::lock_guard lk(d->m);
    return d->commands;
}

std::vector<LineByte> SimReader::trace() const {
    std::lock_guard lk(d->m);
    return d->trace;
}

void SimReader::clearTrace() {
    std::lock_guard lk(d->m);
    d->trace.clear();
    d->received.clear();
    d->commands.clear();
    ++d->receivedVersion;
}

SimReader::Recorded SimReader::takeRecorded() {
    std::lock_guard lk(d->m);
    Recorded taken{std::move(d->trace), std::move(d->commands)};
    d->trace.clear();
    d->received.clear();
    d->commands.clear();
    ++d->receivedVersion;
    return taken;
}

bool SimReader::waitFor(const std::function<bool(const std::string&)>& pred,
                        std::chrono::milliseconds timeout) const {
    const auto deadline = Clock::now() + timeout;
    std::unique_lock lk(d->m);
    for (;;) {
        const std::string seen = d->received;
        const auto version = d->receivedVersion;
        lk.unlock();
        if (pred(seen))
            return true;
        lk.lock();
        if (!d->cv.wait_until(lk, deadline, [&] { return d->receivedVersion != version; }))
            return false;
    }
}

} // namespace sim
