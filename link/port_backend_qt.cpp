// The link's device through Qt Serial Port (Linux): its socket notifier
// wakes the event loop when characters arrive; without the event loop, ppoll
// on the port's descriptor and an eventfd for wake() does.

#include "port_backend.h"

#include <QFileInfo>
#include <QSerialPort>

#include <algorithm>
#include <cstdint>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>
#ifdef Q_OS_LINUX
#include <cerrno>
#include <linux/serial.h>
#include <sys/ioctl.h>
#endif

namespace serial {

namespace {
// The receive side holds as much as the reader's buffer did; a larger
// backlog stays with the operating system until it is read or flushed.
constexpr qint64 kReceiveBuffer = 1024;

#ifdef Q_OS_LINUX
int serialCall(int fd, unsigned long request, serial_struct* serial) {
    int rc = 0;
    do
        rc = ::ioctl(fd, request, serial);
    while (rc != 0 && errno == EINTR);
    return rc == 0 ? 0 : errno;
}
#endif

// A USB adapter holds what it receives until its latency timer runs out
// (16 ms on ftdi_sio) unless asked for low latency, which any user may ask
// for. Only that bit changes: an unprivileged caller who also touched
// close_delay or closing_wait would be refused the whole call.
LowLatency requestLowLatency([[maybe_unused]] int fd) {
#ifdef Q_OS_LINUX
    serial_struct serial{};
    if (const int error = serialCall(fd, TIOCGSERIAL, &serial))
        return {LowLatency::State::NotAvailable, error};
    if (serial.flags & ASYNC_LOW_LATENCY)
        return {LowLatency::State::AlreadySet, 0};
    serial.flags |= ASYNC_LOW_LATENCY;
    if (const int error = serialCall(fd, TIOCSSERIAL, &serial))
        return {LowLatency::State::NotAvailable, error};
    return {LowLatency::State::Set, 0};
#else
    return {};
#endif
}

// The serial port reports both a refused permission and a port held
// elsewhere as a PermissionError; the device's access rights tell them apart.
OpenError kindOf(QSerialPort::SerialPortError error, const QString& path) {
    switch (error) {
    case QSerialPort::NoError:
        return OpenError::None;
    case QSerialPort::DeviceNotFoundError:
        return OpenError::NotFound;
    case QSerialPort::PermissionError: {
        const QFileInfo info(path);
        if (info.exists() && (!info.isReadable() || !info.isWritable()))
            return OpenError::PermissionDenied;
        return OpenError::InUse;
    }
    default:
        return OpenError::Other;
    }
}

// An eventfd that wake() raises from any thread and a wait lowers. Stays
// raised until a wait sees it, so a wake() between the caller's last look
// and its ppoll is not lost.
class WakeFd {
public:
    WakeFd() : m_fd(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}
    ~WakeFd() {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    WakeFd(const WakeFd&) = delete;
    WakeFd& operator=(const WakeFd&) = delete;

    int fd() const { return m_fd; }
    void raise() const {
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = ::write(m_fd, &one, sizeof one);
    }
    void lower() const {
        std::uint64_t count = 0;
        [[maybe_unused]] const ssize_t n = ::read(m_fd, &count, sizeof count);
    }

private:
    int m_fd;
};

timespec timeLeft(std::chrono::steady_clock::time_point until) {
    using namespace std::chrono;
    const auto left = std::max(until - steady_clock::now(), steady_clock::duration::zero());
    const auto s = duration_cast<seconds>(left);
    return {time_t(s.count()), long(duration_cast<nanoseconds>(left - s).count())};
}

class QtPort final : public PortBackend {
public:
    QtPort() {
        QObject::connect(&m_port, &QSerialPort::errorOccurred, &m_port,
                         [this](QSerialPort::SerialPortError error) { onError(error); });
    }
    ~QtPort() override { close(); }

    bool open(const QString& path) override {
        m_broken = false;
        m_lowLatency = {};
        m_port.setPortName(path);
        m_port.setBaudRate(QSerialPort::Baud9600);
        m_port.setDataBits(QSerialPort::Data8);
        m_port.setParity(QSerialPort::NoParity);
        m_port.setStopBits(QSerialPort::OneStop);
        m_port.setFlowControl(QSerialPort::NoFlowControl);
        m_port.setReadBufferSize(kReceiveBuffer);
        if (!m_port.open(QIODevice::ReadWrite)) {
            m_error = m_port.errorString();
            m_kind = kindOf(m_port.error(), path);
            m_port.clearError();
            return false;
        }
        // A device without modem lines (a pseudo-terminal, some adapters)
        // refuses these; the line works without them, so that is no failure.
        m_port.setDataTerminalReady(true);
        m_port.setRequestToSend(false);
        m_port.clearError();
        m_lowLatency = requestLowLatency(int(m_port.handle()));
        m_port.clear(QSerialPort::Input);
        return true;
    }
    QString errorString() const override { return m_error; }
    OpenError openError() const override { return m_kind; }
    void close() override {
        if (m_port.isOpen())
            m_port.close();
        m_port.clearError();
    }
    bool isOpen() const override { return m_port.isOpen(); }
    bool broken() const override { return m_broken; }

    qint64 available() const override { return m_port.bytesAvailable(); }
    // waitForReadyRead(0) takes in what the system holds without waiting; it
    // reports a time-out when nothing is there, which is harmless.
    bool pull() override { return m_port.waitForReadyRead(0); }
    char take() override {
        char c = 0;
        m_port.getChar(&c);
        return c;
    }
    void skip() override { m_port.skip(m_port.bytesAvailable()); }
    void clearInput() override { m_port.clear(QSerialPort::Input); }
    void write(const QByteArray& frame) override {
        m_port.write(frame);
        while (m_port.isOpen() && !m_broken && m_port.bytesToWrite() > 0) {
            if (!m_port.waitForBytesWritten(1000))
                break;
        }
    }
    LowLatency lowLatency() const override { return m_lowLatency; }

    // Without an eventfd (descriptors exhausted) the event pump still works.
    bool waitsOnDevice() const override { return m_wake.fd() >= 0; }
    void waitForInput(std::chrono::steady_clock::time_point until) override {
        pollfd fds[2] = {{int(m_port.handle()), POLLIN, 0}, {m_wake.fd(), POLLIN, 0}};
        const timespec left = timeLeft(until);
        // EINTR: a signal, whose flag the caller looks at next.
        if (::ppoll(fds, 2, &left, nullptr) <= 0)
            return;
        if (fds[1].revents != 0)
            m_wake.lower();
        const short port = fds[0].revents;
        if (port == 0)
            return;
        // Everything that is there in one read; the port's own error report
        // marks a read that fails.
        if (pull() || m_broken || m_port.bytesAvailable() > 0)
            return;
        // A hang-up with nothing left to read (a pseudo-terminal's other end
        // closed) reads as nothing at all, where the event pump would have
        // tried and failed.
        if (port & (POLLHUP | POLLERR | POLLNVAL))
            m_broken = true;
    }
    void wake() override { m_wake.raise(); }

private:
    void onError(QSerialPort::SerialPortError error) {
        switch (error) {
        case QSerialPort::ReadError:
        case QSerialPort::WriteError:
        case QSerialPort::ResourceError:
            // Qt keeps reporting a vanished device at full speed and leaves
            // the port open; the first report ends the exchange instead.
            if (m_port.isOpen())
                m_broken = true;
            break;
        default:
            break;
        }
    }

    QSerialPort m_port;
    WakeFd m_wake;
    bool m_broken = false;
    QString m_error;
    OpenError m_kind = OpenError::None;
    LowLatency m_lowLatency;
};
} // namespace

std::unique_ptr<PortBackend> makePortBackend() {
    return std::make_unique<QtPort>();
}

} // namespace serial
