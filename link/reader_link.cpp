#include "reader_link.h"

#include "device_path.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>

#include <chrono>

namespace serial {

ReaderLink::ReaderLink(QObject* parent) : ReaderLink(makePortBackend(), parent) {}

ReaderLink::ReaderLink(std::unique_ptr<PortBackend> backend, QObject* parent)
    : QObject(parent), comm1(std::move(backend)) {
    Timer1.setTimerType(Qt::PreciseTimer);
    connect(&Timer1, &QTimer::timeout, this, [this] { ++m_tickcount; });
}

ReaderLink::~ReaderLink() {
    close();
}

bool ReaderLink::open(const QString& device) {
    const bool opened = openDevice(device);
    if (m_trace) {
        if (opened)
            m_trace->opened(m_openedPath, comm1->lowLatency());
        else
            m_trace->openFailed(m_openFailure);
    }
    return opened;
}

bool ReaderLink::openDevice(const QString& device) {
    m_openedPath = devicePath(device);
    m_openFailure = {OpenError::None, {}, m_openedPath, std::nullopt, SerialGroup::Unknown};
    if (device.isEmpty()) {
        m_openFailure.kind = OpenError::NotFound;
        m_openFailure.reason = QStringLiteral("no such port");
        return false;
    }
#ifndef Q_OS_WIN
    if (auto lock = serial::heldLock(m_openedPath)) {
        m_openFailure.reason =
            lock->problem.isEmpty()
                ? QStringLiteral("locked by %1").arg(lock->owner())
                : QStringLiteral("its lock file cannot be read: %1").arg(lock->problem);
        m_openFailure.kind = OpenError::InUse;
        m_openFailure.lock = std::move(lock);
        return false;
    }
#endif
    if (!comm1->open(m_openedPath)) {
        m_openFailure.kind = comm1->openError();
        m_openFailure.reason = comm1->errorString();
#ifndef Q_OS_WIN
        if (m_openFailure.kind == OpenError::PermissionDenied)
            m_openFailure.group = serialGroupOfAccount();
#endif
        return false;
    }
    return true;
}

void ReaderLink::close() {
    Timer1.stop();
    const bool wasOpen = comm1->isOpen();
    comm1->close();
    if (wasOpen && m_trace)
        m_trace->closed(false);
}

qint64 ReaderLink::drain() {
    qint64 discarded = 0;
    if (!usable())
        return discarded;
    do {
        discarded += comm1->available();
        if (m_trace)
            traceWaiting();
        comm1->skip();
    } while (usable() && comm1->pull());
    return discarded;
}

void ReaderLink::flush() {
    if (!usable())
        return;
    if (m_trace)
        traceWaiting();
    comm1->clearInput();
}

void ReaderLink::send(const QByteArray& frame, const QByteArray& shown) {
    if (stopped())
        throw LinkAborted{};
    if (!usable())
        return;
    if (m_trace)
        m_trace->sent(shown.isEmpty() ? frame : shown);
    comm1->write(frame);
}

bool ReaderLink::pumpsEvents() const {
    if (!comm1->waitsOnDevice())
        return true;
    if (m_pumps)
        return *m_pumps;
    const QCoreApplication* app = QCoreApplication::instance();
    return app && app->thread() == thread();
}

bool ReaderLink::getinput(QByteArray& datastr, int numchars, int timeoutMs) {
    if (!pumpsEvents())
        return getinputOnDevice(datastr, numchars, timeoutMs);
    comm1->endLineWait();
    Timer1.setInterval(timeoutMs);
    datastr.clear();
    int count = 0;
    QEventLoop pump;
    while (true) {
        m_tickcount = 0;
        Timer1.start();
        // Reply wait. A character already waiting is taken before the tick
        // counter is looked at, so a late tick never loses it.
        while (true) {
            if (stopped()) {
                Timer1.stop();
                throw LinkAborted{};
            }
            if (!usable()) {
                Timer1.stop();
                closeBrokenPort();
                return false;
            }
            if (comm1->available() > 0)
                break;
            if (m_tickcount >= 1) {
                // The tick and a byte can arrive in the same pass; give the
                // byte its due before calling it a time-out.
                if (comm1->pull() && comm1->available() > 0)
                    break;
                Timer1.stop();
                return false;
            }
            pump.processEvents(QEventLoop::WaitForMoreEvents);
        }
        const char c = take();
        if (c == '\r')
            break;
        ++count;
        datastr.append(c);
        Timer1.stop();
        if (count >= numchars)
            break;
    }
    Timer1.stop();
    return true;
}

namespace {
// A reply awaited for this many characters ends in CR: its wait may end at
// the line's end. Not beyond what the line discipline holds as one line,
// nor for a time-out in which more could come at 9600 baud.
constexpr int kLineWaitFrom = 5;
constexpr int kLineWaitUpTo = 4000;
constexpr int kLineWaitLongestMs = 3000;
} // namespace

// The same reply wait with the device's own wait in place of the tick timer
// and the event pump. Each character's wait starts when the one before it has
// been taken: for characters read together that is straight after the read
// that brought them, the arrival of the last of them, so the gap before the
// next one is measured from there, as for a character that came alone. Timer1
// and tickcount are left alone.
//
// A long reply is awaited to its end (the CR, or an LF) in one wait, up to
// the time-out from the start: a reply that ends within it had every gap
// shorter, and one that sent nothing has timed out exactly. A line still cut
// short then is taken in as it stands and the rest awaited character by
// character, the next gap measured from that moment: the last of those
// characters came at most one time-out earlier, so a reply cut short there
// is given up at least one and at most two time-outs after its last
// character.
bool ReaderLink::getinputOnDevice(QByteArray& datastr, int numchars, int timeoutMs) {
    using Clock = std::chrono::steady_clock;
    const auto timeout = std::chrono::milliseconds(timeoutMs);
    bool lines =
        numchars >= kLineWaitFrom && numchars <= kLineWaitUpTo && timeoutMs <= kLineWaitLongestMs;
    const PortBackend::Wake wake[] = {PortBackend::Wake::EachCharacter, PortBackend::Wake::LineEnd};
    datastr.clear();
    int count = 0;
    while (true) {
        const auto due = Clock::now() + timeout;
        while (true) {
            if (stopped())
                throw LinkAborted{};
            if (!usable()) {
                closeBrokenPort();
                return false;
            }
            if (comm1->available() > 0)
                break;
            if (Clock::now() >= due) {
                // What came with the time-out still counts.
                if (comm1->pull() && comm1->available() > 0) {
                    lines = false;
                    break;
                }
                return false;
            }
            comm1->waitForInput(due, wake[lines]);
        }
        const char c = take();
        if (c == '\r')
            break;
        ++count;
        datastr.append(c);
        if (count >= numchars)
            break;
    }
    return true;
}

void ReaderLink::abort() {
    m_aborted = true;
    // A wait on the device wakes on its own descriptor.
    comm1->wake();
    // A wait looks at the flag on every pass; from another thread an event
    // wakes one blocked in the event pump there. The timer is left alone: a
    // shielded wait still needs its time-out.
    if (QThread::currentThread() != thread())
        QMetaObject::invokeMethod(
            this, [] {}, Qt::QueuedConnection);
}

void ReaderLink::closeBrokenPort() {
    if (comm1->broken() && comm1->isOpen()) {
        comm1->close();
        if (m_trace)
            m_trace->closed(true);
    }
}

char ReaderLink::take() {
    const char c = comm1->take();
    if (m_trace)
        m_trace->received(QByteArray(1, c));
    return c;
}

void ReaderLink::traceWaiting() {
    QByteArray waiting;
    while (comm1->available() > 0)
        waiting += comm1->take();
    if (!waiting.isEmpty())
        m_trace->received(waiting);
}

} // namespace serial
