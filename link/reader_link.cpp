#include "reader_link.h"

#include "device_path.h"

#include <QEventLoop>
#include <QThread>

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
    m_openError.clear();
    m_openErrorCode = OpenError::None;
    m_heldLock.reset();
    m_openedPath = devicePath(device);
    if (device.isEmpty()) {
        m_openError = QStringLiteral("no such port");
        m_openErrorCode = OpenError::NotFound;
        return false;
    }
#ifndef Q_OS_WIN
    if (auto lock = serial::heldLock(m_openedPath)) {
        m_openError = lock->problem.isEmpty()
                          ? QStringLiteral("locked by %1").arg(lock->owner())
                          : QStringLiteral("its lock file cannot be read: %1").arg(lock->problem);
        // What the serial port says for a port held elsewhere.
        m_openErrorCode = OpenError::Permission;
        m_heldLock = std::move(lock);
        return false;
    }
#endif
    if (!comm1->open(m_openedPath)) {
        m_openError = comm1->errorString();
        m_openErrorCode = comm1->openError();
        return false;
    }
    return true;
}

void ReaderLink::close() {
    Timer1.stop();
    comm1->close();
}

void ReaderLink::drain() {
    if (!usable())
        return;
    do {
        comm1->skip();
    } while (usable() && comm1->pull());
}

void ReaderLink::flush() {
    if (!usable())
        return;
    comm1->clearInput();
}

void ReaderLink::send(const QByteArray& frame) {
    if (m_aborted)
        throw LinkAborted{};
    if (!usable())
        return;
    comm1->write(frame);
}

bool ReaderLink::getinput(QByteArray& datastr, int numchars, int timeoutMs) {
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
            if (m_aborted) {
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
        const char c = comm1->take();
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

void ReaderLink::abort() {
    m_aborted = true;
    if (QThread::currentThread() == thread()) {
        Timer1.stop();
        return;
    }
    // From elsewhere: queued, so that the timer is stopped on its own thread,
    // and the event wakes a reply wait blocked in the event pump there.
    QMetaObject::invokeMethod(
        this, [this] { Timer1.stop(); }, Qt::QueuedConnection);
}

void ReaderLink::resume() {
    m_aborted = false;
}

void ReaderLink::closeBrokenPort() {
    if (comm1->broken() && comm1->isOpen())
        comm1->close();
}

} // namespace serial
