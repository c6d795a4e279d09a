// What the simulated reader does, frame by frame. Frames end at CR, except the
// password frame, which is 13 bytes starting 00 24 (a password may hold a CR).
//
//   V    answers the identification text + CR.
//   p    answers "1" CR when password-protected, else "0" CR.
//   t    answers its clock as YYMMDDhhmmss (local time) + CR.
//   +    "+YYMMDDhhmmss1": sets the clock, kept as an offset from the host's
//        clock. Any other shape (e.g. "+1" with the fields left out) is ignored.
//   \    "\LLLF": record length LLL (004..150), time stamping F ('1' or '0');
//        erases the records. Any other shape is ignored.
//   r    "rNNNNN": record limit; erases the records. Any other shape is ignored.
//   cl   erases the records.
//   lr   rewinds the upload to the first record.
//   l    answers the next record + CR, or "END" CR when none is left or no
//        upload was started.
//   $    00 24, current (5), new (5), CR: when unprotected or current matches,
//        the password becomes new, protected unless new is five spaces.
//        Otherwise ignored. A 13-byte 00 24 frame not ending in CR counts as ?.
//   ?    anything else: no answer.
// Commands that answer nothing send nothing at all. A fault changes only what
// is sent: the command still acts (an "l" whose answer is lost still moves on).
//
// Line model: a received byte counts at max(arrival, previous byte) + byteTime,
// when its last bit is in, and a command is acted on when its last byte counts. The reader is
// sequential, like single-threaded firmware: it acts on the next command only
// after everything queued before has been written, then waits `turnaround` and
// sends the answer one byte per byteTime, each written at the end of its slot,
// against absolute deadlines.

#include "sim_reader.h"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <deque>
#include <map>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <pty.h>
#include <sched.h>
#include <termios.h>
#include <unistd.h>

namespace sim {
namespace {

class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    ~UniqueFd() { reset(); }
    UniqueFd(UniqueFd&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
    UniqueFd& operator=(UniqueFd&& o) noexcept {
        if (this != &o) {
            reset();
            fd_ = std::exchange(o.fd_, -1);
        }
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;

    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    void reset() {
        if (fd_ >= 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }

private:
    int fd_ = -1;
};

[[noreturn]] void throwErrno(int err, const char* what) {
    throw std::system_error(err, std::generic_category(), what);
}

void addFlags(int fd, int statusFlags, int fdFlags) {
    const int fl = ::fcntl(fd, F_GETFL);
    const int fdfl = ::fcntl(fd, F_GETFD);
    if (fl < 0 || fdfl < 0 || ::fcntl(fd, F_SETFL, fl | statusFlags) < 0 ||
        ::fcntl(fd, F_SETFD, fdfl | fdFlags) < 0)
        throwErrno(errno, "fcntl");
}

constexpr const char* fiveSpaces = "     ";

bool passwordFrame(const std::string& f) {
    return f.size() >= 2 && f[0] == '\0' && f[1] == '$';
}

bool frameComplete(const std::string& f) {
    if (passwordFrame(f))
        return f.size() == 13;
    return !f.empty() && f.back() == '\r';
}

std::string commandName(const std::string& frame) {
    if (passwordFrame(frame))
        return frame.back() == '\r' ? "$" : "?";
    std::string body = frame.substr(0, frame.size() - 1);
    for (const char* fixed : {"V", "p", "t", "cl", "lr", "l"})
        if (body == fixed)
            return body;
    if (!body.empty() && (body[0] == '+' || body[0] == '\\' || body[0] == 'r'))
        return body.substr(0, 1);
    return "?";
}

// Digits s[pos, pos + n) as a number; nothing unless all are digits.
std::optional<int> digits(const std::string& s, std::size_t pos, std::size_t n) {
    if (pos + n > s.size())
        return std::nullopt;
    int v = 0;
    for (std::size_t i = pos; i < pos + n; ++i) {
        if (s[i] < '0' || s[i] > '9')
            return std::nullopt;
        v = v * 10 + (s[i] - '0');
    }
    return v;
}

std::string clockText(std::chrono::seconds offset) {
    const std::time_t t = std::time(nullptr) + static_cast<std::time_t>(offset.count());
    std::tm tm{};
    localtime_r(&t, &tm);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%02d%02d%02d%02d%02d%02d", tm.tm_year % 100, tm.tm_mon + 1,
                  tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
    return buf;
}

long utcOffsetAt(std::time_t t) {
    std::tm tm{};
    localtime_r(&t, &tm);
    return tm.tm_gmtoff;
}

// Local calendar fields to a time. Not mktime(): it re-reads TZ on every call,
// which ThreadSanitizer reports as a race with Qt doing the same on another
// thread (glibc's own lock is invisible to it).
std::time_t fromLocal(std::tm fields) {
    const std::time_t asUtc = timegm(&fields);
    const std::time_t guess = asUtc - utcOffsetAt(asUtc);
    return asUtc - utcOffsetAt(guess); // the offset in force then, across DST
}

// The offset a "+YYMMDDhhmmss1" body sets, if the fields make a time.
std::optional<std::chrono::seconds> clockOffsetFor(const std::string& body) {
    if (body.size() != 14 || body[13] != '1')
        return std::nullopt;
    int f[6];
    for (int i = 0; i < 6; ++i) {
        const auto v = digits(body, 1 + 2 * static_cast<std::size_t>(i), 2);
        if (!v)
            return std::nullopt;
        f[i] = *v;
    }
    if (f[1] < 1 || f[1] > 12 || f[2] < 1 || f[2] > 31 || f[3] > 23 || f[4] > 59 || f[5] > 59)
        return std::nullopt;
    std::tm tm{};
    tm.tm_year = 100 + f[0];
    tm.tm_mon = f[1] - 1;
    tm.tm_mday = f[2];
    tm.tm_hour = f[3];
    tm.tm_min = f[4];
    tm.tm_sec = f[5];
    return std::chrono::seconds(fromLocal(tm) - std::time(nullptr));
}

timespec toTimespec(Clock::duration d) {
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(d).count();
    timespec ts{};
    ts.tv_sec = static_cast<time_t>(ns / 1000000000);
    ts.tv_nsec = static_cast<long>(ns % 1000000000);
    return ts;
}

// A reader is hardware: it answers in its own time whatever else the PC is
// doing. Where the system allows it (root, or CAP_SYS_NICE), the reader's
// thread gets a real-time priority, so a busy machine cannot hold its answer
// past the host's time-outs. It only ever sleeps in ppoll between bytes.
void answerPromptly(std::thread& worker) {
    sched_param param{};
    param.sched_priority = 10;
    [[maybe_unused]] const int refused =
        ::pthread_setschedparam(worker.native_handle(), SCHED_FIFO, &param);
}

} // namespace

struct SimReader::Impl {
    struct FaultRule {
        Fault fault;
        int skip = 0;
        int count = -1;
        int seen = 0;
    };
    struct Inbound {
        Clock::time_point at; // when the line model counts it received
        unsigned char byte;
    };
    struct Command {
        Clock::time_point ready;
        std::string frame;
    };
    struct Chunk {
        Clock::time_point due;
        std::string bytes;
        bool hangUp = false;
    };

    // Set up before the worker starts; then only `master` changes, by the worker.
    UniqueFd master, slave, wakeRead, wakeWrite;
    std::string slavePath;

    mutable std::mutex m;
    mutable std::condition_variable cv;
    // Guarded by m.
    ReaderState state;
    std::optional<std::size_t> uploadCursor;
    std::map<std::string, FaultRule> faults;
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

    // Worker only.
    std::deque<Inbound> inbound;
    std::optional<Clock::time_point> lastInbound;
    std::string frame;
    std::deque<Command> pending;
    std::deque<Chunk> outbound;
    Clock::time_point outFreeAt{};
    Clock::time_point quietUntil{};

    std::thread worker;

    void wake() const {
        const char c = 1;
        // A full pipe already means a pending wake-up.
        [[maybe_unused]] const auto n = ::write(wakeWrite.get(), &c, 1);
    }

    void run();
    void closeLine();
    void readMaster(std::chrono::microseconds bt);
    void deliverDue(Clock::time_point now);
    void actOnCommands(std::chrono::microseconds bt, std::chrono::microseconds ta);
    bool writeDue();
    void schedule(const std::string& bytes, Clock::time_point start, std::chrono::microseconds bt,
                  std::size_t gapAt, std::chrono::milliseconds gap);
    std::string answerFor(const std::string& name, const std::string& frame);
    std::optional<Fault> faultFor(const std::string& name);
};

// Caller holds m.
std::string SimReader::Impl::answerFor(const std::string& name, const std::string& frame) {
    const std::string body = frame.substr(0, frame.size() - 1);
    auto erase = [this] {
        state.records.clear();
        uploadCursor.reset();
    };
    if (name == "V")
        return state.identification + "\r";
    if (name == "p")
        return state.passwordProtected ? "1\r" : "0\r";
    if (name == "t")
        return clockText(state.clockOffset) + "\r";
    if (name == "+") {
        if (const auto off = clockOffsetFor(body))
            state.clockOffset = *off;
    } else if (name == "\\") {
        const auto len = digits(body, 1, 3);
        if (body.size() == 5 && len && *len >= 4 && *len <= 150 &&
            (body[4] == '0' || body[4] == '1')) {
            state.recordLength = *len;
            state.timeStamping = body[4] == '1';
            erase();
        }
    } else if (name == "r") {
        if (const auto n = digits(body, 1, 5); body.size() == 6 && n) {
            state.maxRecords = *n;
            erase();
        }
    } else if (name == "cl") {
        erase();
    } else if (name == "lr") {
        uploadCursor = 0;
    } else if (name == "l") {
        if (uploadCursor && *uploadCursor < state.records.size())
            return state.records[(*uploadCursor)++] + "\r";
        return "END\r";
    } else if (name == "$") {
        const std::string current = body.substr(2, 5);
        const std::string next = body.substr(7, 5);
        if (!state.passwordProtected || current == state.password) {
            state.password = next;
            state.passwordProtected = next != fiveSpaces;
        }
    }
    return {};
}

// Caller holds m.
std::optional<Fault> SimReader::Impl::faultFor(const std::string& name) {
    const auto it = faults.find(name);
    if (it == faults.end())
        return std::nullopt;
    FaultRule& r = it->second;
    const int i = r.seen++;
    if (i >= r.skip && (r.count < 0 || i < r.skip + r.count))
        return r.fault;
    return std::nullopt;
}

void SimReader::Impl::closeLine() {
    std::lock_guard lk(m);
    master.reset();
    outbound.clear();
    hungUp = true;
    cv.notify_all();
}

void SimReader::Impl::readMaster(std::chrono::microseconds bt) {
    unsigned char buf[512];
    const ssize_t n = ::read(master.get(), buf, sizeof buf);
    if (n < 0 && (errno == EINTR || errno == EAGAIN))
        return;
    if (n <= 0) {
        // EIO: no slave fd left open. Cannot happen while we hold one, but
        // back off rather than spin on a hung-up master.
        quietUntil = Clock::now() + std::chrono::milliseconds(10);
        return;
    }
    const auto arrival = Clock::now();
    for (ssize_t i = 0; i < n; ++i) {
        // A byte is whole only once its last bit is in.
        auto at = arrival + bt;
        if (lastInbound)
            at = std::max(at, *lastInbound + bt);
        lastInbound = at;
        inbound.push_back({at, buf[i]});
    }
}

void SimReader::Impl::deliverDue(Clock::time_point now) {
    if (inbound.empty() || inbound.front().at > now)
        return;
    std::lock_guard lk(m);
    while (!inbound.empty() && inbound.front().at <= now) {
        const Inbound in = inbound.front();
        inbound.pop_front();
        received.push_back(static_cast<char>(in.byte));
        // Sent bytes are stamped when written, possibly after this byte's
        // modelled time: keep the trace in time order.
        auto pos = trace.end();
        while (pos != trace.begin() && std::prev(pos)->at > in.at)
            --pos;
        trace.insert(pos, LineByte{in.at, true, in.byte});
        frame.push_back(static_cast<char>(in.byte));
        if (frameComplete(frame)) {
            commands.push_back(frame);
            pending.push_back({in.at, std::move(frame)});
            frame.clear();
        }
    }
    ++receivedVersion;
    cv.notify_all();
}

void SimReader::Impl::schedule(const std::string& bytes, Clock::time_point start,
                               std::chrono::microseconds bt, std::size_t gapAt,
                               std::chrono::milliseconds gap) {
    if (bytes.empty())
        return;
    if (bt.count() == 0) {
        if (gapAt < bytes.size()) {
            if (gapAt > 0)
                outbound.push_back({start, bytes.substr(0, gapAt)});
            outbound.push_back({start + gap, bytes.substr(gapAt)});
        } else {
            outbound.push_back({start, bytes});
        }
        outFreeAt = outbound.back().due;
        return;
    }
    // Each byte reaches the host at the end of its slot on the line.
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        auto due = start + bt * static_cast<long>(i + 1);
        if (i >= gapAt)
            due += gap;
        outbound.push_back({due, std::string(1, bytes[i])});
    }
    outFreeAt = outbound.back().due;
}

void SimReader::Impl::actOnCommands(std::chrono::microseconds bt, std::chrono::microseconds ta) {
    while (!pending.empty() && outbound.empty()) {
        const Command c = std::move(pending.front());
        pending.pop_front();
        std::string answer;
        std::optional<Fault> fault;
        {
            std::lock_guard lk(m);
            const std::string name = commandName(c.frame);
            answer = answerFor(name, c.frame);
            fault = faultFor(name);
            if (hungUp)
                continue;
        }
        const auto start = std::max(c.ready, outFreeAt) + ta;
        if (!fault) {
            schedule(answer, start, bt, std::string::npos, {});
            continue;
        }
        if (fault->hangUp) {
            outbound.push_back({start, {}, true});
            continue;
        }
        if (fault->noAnswer)
            continue;
        std::string bytes = fault->replace ? *fault->replace : answer;
        if (fault->cutAfter < bytes.size())
            bytes.resize(fault->cutAfter);
        bytes += fault->extra;
        schedule(bytes, start, bt, fault->gapBefore, fault->gap);
    }
}

// Writes what is due. True when the line is full and we must wait for POLLOUT.
bool SimReader::Impl::writeDue() {
    while (!outbound.empty()) {
        Chunk& c = outbound.front();
        if (Clock::now() < c.due)
            return false;
        if (c.hangUp) {
            closeLine();
            return false;
        }
        if (!master) {
            outbound.pop_front();
            continue;
        }
        ssize_t n = 0;
        {
            // Held across the write, so whoever has read a byte from the line
            // then finds it in the trace.
            std::lock_guard lk(m);
            n = ::write(master.get(), c.bytes.data(), c.bytes.size());
            const auto at = Clock::now();
            for (ssize_t i = 0; i < n; ++i)
                trace.push_back({at, false, static_cast<unsigned char>(c.bytes[i])});
        }
        if (n < 0) {
            if (errno == EINTR)
                continue;
            if (errno == EAGAIN)
                return true;
            outbound.pop_front(); // the line is gone; the answer with it
            continue;
        }
        c.bytes.erase(0, static_cast<std::size_t>(n));
        if (c.bytes.empty())
            outbound.pop_front();
    }
    return false;
}

void SimReader::Impl::run() {
    for (;;) {
        std::chrono::microseconds bt, ta;
        std::vector<std::string> toInject;
        bool closeRequested = false;
        {
            std::lock_guard lk(m);
            if (stopping)
                return;
            closeRequested = hangUpRequested && !hungUp;
            bt = byteTime;
            ta = turnaround;
            toInject.swap(injected);
        }
        if (closeRequested)
            closeLine();
        for (const auto& bytes : toInject)
            if (master)
                schedule(bytes, std::max(Clock::now(), outFreeAt), bt, std::string::npos, {});

        deliverDue(Clock::now());
        actOnCommands(bt, ta);
        const bool blocked = writeDue();

        const auto now = Clock::now();
        std::optional<Clock::time_point> next;
        auto sooner = [&next](Clock::time_point t) {
            if (!next || t < *next)
                next = t;
        };
        if (!inbound.empty())
            sooner(inbound.front().at);
        if (!outbound.empty() && !blocked)
            sooner(outbound.front().due);
        if (outbound.empty() && !pending.empty())
            sooner(now);
        const bool quiet = now < quietUntil;
        if (quiet)
            sooner(quietUntil);

        pollfd fds[2] = {{wakeRead.get(), POLLIN, 0}, {-1, 0, 0}};
        if (master && !quiet)
            fds[1] = {master.get(), static_cast<short>(POLLIN | (blocked ? POLLOUT : 0)), 0};
        timespec ts{};
        const timespec* timeout = nullptr;
        if (next) {
            ts = toTimespec(std::max(Clock::duration::zero(), *next - now));
            timeout = &ts;
        }
        if (::ppoll(fds, 2, timeout, nullptr) < 0)
            continue; // EINTR
        if (fds[0].revents) {
            char buf[64];
            while (::read(wakeRead.get(), buf, sizeof buf) > 0) {
            }
        }
        if (fds[1].revents & (POLLIN | POLLHUP | POLLERR))
            readMaster(bt);
    }
}

SimReader::SimReader(ReaderState initial) : d(std::make_unique<Impl>()) {
    d->state = std::move(initial);

    int mfd = -1;
    int sfd = -1;
    if (::openpty(&mfd, &sfd, nullptr, nullptr, nullptr) != 0)
        throwErrno(errno, "openpty");
    d->master = UniqueFd(mfd);
    d->slave = UniqueFd(sfd);
    addFlags(mfd, O_NONBLOCK, FD_CLOEXEC);
    addFlags(sfd, 0, FD_CLOEXEC);

    char name[256];
    if (const int err = ::ttyname_r(sfd, name, sizeof name); err != 0)
        throwErrno(err, "ttyname_r");
    d->slavePath = name;

    // Raw, so nothing the line carries is echoed or translated while no host
    // has the port open; we hold the slave open so the line never hangs up.
    termios t{};
    if (::tcgetattr(sfd, &t) != 0)
        throwErrno(errno, "tcgetattr");
    ::cfmakeraw(&t);
    ::cfsetispeed(&t, B9600);
    ::cfsetospeed(&t, B9600);
    t.c_cflag |= CLOCAL | CREAD;
    if (::tcsetattr(sfd, TCSANOW, &t) != 0)
        throwErrno(errno, "tcsetattr");

    int pipeFds[2];
    if (::pipe2(pipeFds, O_NONBLOCK | O_CLOEXEC) != 0)
        throwErrno(errno, "pipe2");
    d->wakeRead = UniqueFd(pipeFds[0]);
    d->wakeWrite = UniqueFd(pipeFds[1]);

    d->worker = std::thread([impl = d.get()] { impl->run(); });
    answerPromptly(d->worker);
}

SimReader::~SimReader() {
    {
        std::lock_guard lk(d->m);
        d->stopping = true;
        d->cv.notify_all();
    }
    d->wake();
    if (d->worker.joinable())
        d->worker.join();
}

std::string SimReader::portName() const {
    return d->slavePath;
}

void SimReader::setByteTime(std::chrono::microseconds t) {
    std::lock_guard lk(d->m);
    d->byteTime = std::max(t, std::chrono::microseconds::zero());
    d->wake();
}

void SimReader::setTurnaround(std::chrono::microseconds t) {
    std::lock_guard lk(d->m);
    d->turnaround = std::max(t, std::chrono::microseconds::zero());
    d->wake();
}

ReaderState SimReader::state() const {
    std::lock_guard lk(d->m);
    return d->state;
}

void SimReader::setState(const ReaderState& s) {
    std::lock_guard lk(d->m);
    d->state = s;
}

void SimReader::setFault(const std::string& name, Fault fault, int skip, int count) {
    std::lock_guard lk(d->m);
    d->faults[name] = Impl::FaultRule{std::move(fault), skip, count, 0};
}

void SimReader::clearFaults() {
    std::lock_guard lk(d->m);
    d->faults.clear();
}

void SimReader::inject(const std::string& bytes) {
    std::lock_guard lk(d->m);
    if (d->hungUp)
        return;
    d->injected.push_back(bytes);
    d->wake();
}

void SimReader::hangUp() {
    std::unique_lock lk(d->m);
    d->hangUpRequested = true;
    d->wake();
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
