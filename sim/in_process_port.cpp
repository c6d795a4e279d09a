#include "in_process_port.h"

#include "device_path.h"

#include <QAbstractEventDispatcher>
#include <QMetaObject>

#include <algorithm>

namespace sim {

namespace {
constexpr qsizetype kReceiveBuffer = 1024;

// The read-modify-write a backend does on a real adapter's serial flags.
serial::LowLatency requestLowLatency(InProcessDriver& driver) {
    using State = serial::LowLatency::State;
    int flags = 0;
    if (const int error = driver.get(flags))
        return {State::NotAvailable, error};
    if (flags & InProcessDriver::kLowLatencyFlag)
        return {State::AlreadySet, 0};
    if (const int error = driver.set(flags | InProcessDriver::kLowLatencyFlag))
        return {State::NotAvailable, error};
    return {State::Set, 0};
}
} // namespace

InProcessPort::InProcessPort(std::vector<Wire> wires) : m_wires(std::move(wires)) {}

InProcessPort::~InProcessPort() {
    close();
}

bool InProcessPort::refuse(serial::OpenError kind, const QString& why) {
    m_kind = kind;
    m_error = why;
    return false;
}

bool InProcessPort::open(const QString& path) {
    close();
    m_lost = false;
    m_kind = serial::OpenError::None;
    m_error.clear();
    m_lowLatency = {};
    // The link hands over the device's path: a name as it was given, or as
    // the link spells it (under /dev/ on Linux).
    for (const Wire& wire : m_wires) {
        if (wire.device != path && serial::devicePath(wire.device) != path)
            continue;
        if (wire.line->hungUp())
            return refuse(serial::OpenError::NotFound, QStringLiteral("the simulated reader has "
                                                                      "hung up"));
        // From the reader's thread: only a posted event, which wakes this
        // thread's event loop and takes in what came there. Posted to an
        // object of this port's: its pending events go with it.
        const bool attached = wire.line->attach([this] {
            if (m_wakePosted.exchange(true))
                return;
            QMetaObject::invokeMethod(
                &m_wakeTarget,
                [this] {
                    m_wakePosted = false;
                    pull();
                    // Handled in the dispatcher's own round of posted events,
                    // after which a wait for more events could go back to
                    // sleep: wake it, so a reply wait sees what came.
                    if (QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance())
                        dispatcher->wakeUp();
                },
                Qt::QueuedConnection);
        });
        if (!attached)
            return refuse(serial::OpenError::InUse,
                          QStringLiteral("the simulated reader is in use"));
        m_line = wire.line;
        m_buffer.clear();
        if (wire.driver)
            m_lowLatency = requestLowLatency(*wire.driver);
        m_line->clear();
        return true;
    }
    return refuse(serial::OpenError::NotFound, QStringLiteral("no such simulated reader"));
}

void InProcessPort::close() {
    if (!m_line)
        return;
    m_lost = broken();
    m_line->detach();
    m_line.reset();
    m_buffer.clear();
}

bool InProcessPort::pull() {
    if (!m_line)
        return false;
    // The receive side holds as much as the reader's buffer did; a larger
    // backlog stays on the line until it is read or flushed.
    const std::string came =
        m_line->take(std::size_t(kReceiveBuffer - std::min(kReceiveBuffer, m_buffer.size())));
    m_buffer.append(came.data(), qsizetype(came.size()));
    return !came.empty();
}

char InProcessPort::take() {
    const char c = m_buffer.front();
    m_buffer.remove(0, 1);
    // What stayed on the line for want of room comes in now, as a port's
    // notifier fires again while the system holds characters.
    if (m_buffer.isEmpty())
        pull();
    return c;
}

void InProcessPort::clearInput() {
    m_buffer.clear();
    if (m_line)
        m_line->clear();
}

void InProcessPort::write(const QByteArray& frame) {
    if (m_line)
        m_line->write(frame.constData(), std::size_t(frame.size()));
}

} // namespace sim
