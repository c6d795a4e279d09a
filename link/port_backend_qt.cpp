// The link's device through Qt Serial Port (Linux): its socket notifier
// wakes the event loop when characters arrive.

#include "port_backend.h"

#include <QFileInfo>
#include <QSerialPort>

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
