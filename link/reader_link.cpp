#include "reader_link.h"

#include "device_path.h"

#include <QEventLoop>
#include <QThread>

namespace serial {

namespace {
// The receive side holds as much as the reader's buffer did; a larger
// backlog stays with the operating system until it is read or flushed.
constexpr qint64 kReceiveBuffer = 1024;
} // namespace

ReaderLink::ReaderLink(QObject* parent) : QObject(parent) {
    Timer1.setTimerType(Qt::PreciseTimer);
    connect(&Timer1, &QTimer::timeout, this, [this] { ++m_tickcount; });
    connect(&comm1, &QSerialPort::errorOccurred, this, &ReaderLink::onError);
}

ReaderLink::~ReaderLink() {
    close();
}

bool ReaderLink::open(const QString& device) {
    m_openError.clear();
    m_openErrorCode = QSerialPort::NoError;
    m_broken = false;
    m_heldLock.reset();
    m_openedPath = devicePath(device);
    if (device.isEmpty()) {
        m_openError = QStringLiteral("no such port");
        m_openErrorCode = QSerialPort::DeviceNotFoundError;
        return false;
    }
#ifndef Q_OS_WIN
    if (auto lock = serial::heldLock(m_openedPath)) {
        m_openError = lock->problem.isEmpty()
                          ? QStringLiteral("locked by %1").arg(lock->owner())
                          : QStringLiteral("its lock file cannot be read: %1").arg(lock->problem);
        // What the serial port says for a port held elsewhere.
        m_openErrorCode = QSerialPort::PermissionError;
        m_heldLock = std::move(lock);
        return false;
    }
#endif
    comm1.setPortName(m_openedPath);
    comm1.setBaudRate(QSerialPort::Baud9600);
    comm1.setDataBits(QSerialPort::Data8);
    comm1.setParity(QSerialPort::NoParity);
    comm1.setStopBits(QSerialPort::OneStop);
    comm1.setFlowControl(QSerialPort::NoFlowControl);
    comm1.setReadBufferSize(kReceiveBuffer);
    if (!comm1.open(QIODevice::ReadWrite)) {
        m_openError = comm1.errorString();
        m_openErrorCode = comm1.error();
        comm1.clearError();
        return false;
    }
    // A device without modem lines (a pseudo-terminal, some adapters)
    // refuses these; the line works without them, so that is no failure.
    comm1.setDataTerminalReady(true);
    comm1.setRequestToSend(false);
    comm1.clearError();
    comm1.clear(QSerialPort::Input);
    return true;
}

void ReaderLink::close() {
    Timer1.stop();
    if (comm1.isOpen())
        comm1.close();
    comm1.clearError();
}

void ReaderLink::drain() {
    if (!usable())
        return;
    // waitForReadyRead(0) pulls in what the operating system holds without
    // waiting; it reports a time-out when nothing is there, which is harmless.
    do {
        comm1.skip(comm1.bytesAvailable());
    } while (usable() && comm1.waitForReadyRead(0));
}

void ReaderLink::flush() {
    if (!usable())
        return;
    comm1.clear(QSerialPort::Input);
}

void ReaderLink::send(const QByteArray& frame) {
    if (m_aborted)
        throw LinkAborted{};
    if (!usable())
        return;
    comm1.write(frame);
    while (usable() && comm1.bytesToWrite() > 0) {
        if (!comm1.waitForBytesWritten(1000))
            break;
    }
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
            if (comm1.bytesAvailable() > 0)
                break;
            if (m_tickcount >= 1) {
                // The tick and a byte can arrive in the same pass; give the
                // byte its due before calling it a time-out.
                if (comm1.waitForReadyRead(0) && comm1.bytesAvailable() > 0)
                    break;
                Timer1.stop();
                return false;
            }
            pump.processEvents(QEventLoop::WaitForMoreEvents);
        }
        char c = 0;
        comm1.getChar(&c);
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

void ReaderLink::onError(QSerialPort::SerialPortError error) {
    switch (error) {
    case QSerialPort::ReadError:
    case QSerialPort::WriteError:
    case QSerialPort::ResourceError:
        // Qt keeps reporting a vanished device at full speed and leaves the
        // port open; the first report ends the exchange instead. The port is
        // closed outside this signal, from the wait or the next link call.
        if (comm1.isOpen())
            m_broken = true;
        break;
    default:
        break;
    }
}

void ReaderLink::closeBrokenPort() {
    if (m_broken && comm1.isOpen())
        comm1.close();
}

} // namespace serial
