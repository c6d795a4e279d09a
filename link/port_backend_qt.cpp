// The link's device through Qt Serial Port (Linux): its socket notifier
// wakes the event loop when characters arrive; without the event loop, ppoll
// on the port's descriptor and an eventfd for wake() does, reading the
// descriptor itself.

#include "port_backend.h"

#include <QFileInfo>
#include <QSerialPort>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>
#ifdef Q_OS_LINUX
#include <climits>
#include <linux/serial.h>
#include <string>
#include <string_view>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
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

#ifdef Q_OS_LINUX
// A wait for a reply's end without a wake-up for every character: in
// canonical mode the line discipline wakes a reader only once a line's end
// has come, where in raw mode it wakes for each character (whatever VMIN
// says). Every special character but the line's ends is disabled and no
// input is translated, so the bytes are those of raw mode; NUL is never
// special, LF still ends a line (an early wake-up, no harm) and a line is
// capped at 4095 characters, which the callers' limits keep well clear of.
// Switching back to raw makes a line cut short readable at once.
//
// Each switch goes through the driver as a change of the line settings,
// twice an exchange (the drain before a command reads raw). ftdi_sio sends
// the adapter a request for every such change, even of these local modes
// alone, which would hold each command up by a USB transfer: on it the wait
// stays character by character. The other usual drivers (cp210x, ch341,
// pl2303, cdc_acm, the serial core) skip a change that leaves the line as
// it was, and a pseudo-terminal has no line.
class LineMode {
public:
    // What the port was opened with: raw, as Qt left it.
    void reset(bool allowed) { m_state = allowed ? State::Unknown : State::Unavailable; }
    bool active() const { return m_state == State::Lines; }

    // False where the device has no such mode or refuses it: the wait then
    // goes character by character.
    bool enter(int fd) {
        if (m_state == State::Lines)
            return true;
        if (m_state == State::Unavailable)
            return false;
        if (m_state == State::Unknown && !learn(fd)) {
            m_state = State::Unavailable;
            return false;
        }
        if (!apply(fd, m_lines)) {
            m_state = State::Unavailable;
            return false;
        }
        m_state = State::Lines;
        return true;
    }
    // False only when raw mode could not be put back.
    bool leave(int fd) {
        if (m_state != State::Lines)
            return true;
        if (!apply(fd, m_raw))
            return false;
        m_state = State::Raw;
        return true;
    }

private:
    enum class State { Unknown, Raw, Lines, Unavailable };

    bool learn(int fd) {
        int rc = 0;
        do
            rc = ::tcgetattr(fd, &m_raw);
        while (rc != 0 && errno == EINTR);
        if (rc != 0)
            return false;
        m_lines = m_raw;
        m_lines.c_lflag |= ICANON;
        m_lines.c_lflag &= ~tcflag_t(ECHO | ECHOE | ECHOK | ECHONL | ECHOCTL | ECHOPRT | ECHOKE |
                                     ISIG | IEXTEN | EXTPROC);
        m_lines.c_iflag &=
            ~tcflag_t(ICRNL | INLCR | IGNCR | ISTRIP | IUCLC | IXON | IXANY | PARMRK);
        for (const int c : {VEOL2, VEOF, VERASE, VKILL, VWERASE, VREPRINT, VLNEXT, VDISCARD, VINTR,
                            VQUIT, VSUSP, VSTART, VSTOP})
            m_lines.c_cc[c] = _POSIX_VDISABLE;
        m_lines.c_cc[VEOL] = '\r';
        return true;
    }
    static bool apply(int fd, const termios& settings) {
        int rc = 0;
        do
            rc = ::tcsetattr(fd, TCSANOW, &settings);
        while (rc != 0 && errno == EINTR);
        return rc == 0;
    }

    State m_state = State::Unknown;
    termios m_raw{};
    termios m_lines{};
};

// Whether the device's driver reprograms the adapter for every change of
// its line settings. Read from the kernel's device tree, by the device's
// numbers; a device that is not found there is taken as one that does not.
bool reprogramsOnEveryChange(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode))
        return false;
    char link[PATH_MAX];
    const std::string driver = "/sys/dev/char/" + std::to_string(major(st.st_rdev)) + ":" +
                               std::to_string(minor(st.st_rdev)) + "/device/driver";
    const ssize_t n = ::readlink(driver.c_str(), link, sizeof link - 1);
    if (n <= 0)
        return false;
    const std::string_view target(link, std::size_t(n));
    return target.substr(target.find_last_of('/') + 1) == "ftdi_sio";
}

// Characters the system holds as a readable line, or 0 (also on a failure).
int linesWaiting(int fd) {
    int n = 0;
    return ::ioctl(fd, FIONREAD, &n) == 0 ? n : 0;
}
#else
// Elsewhere the wait goes character by character.
class LineMode {
public:
    void reset(bool) {}
    bool active() const { return false; }
    bool enter(int) { return false; }
    bool leave(int) { return true; }
};
bool reprogramsOnEveryChange(int) {
    return true;
}
int linesWaiting(int) {
    return 0;
}
#endif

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
        dropRead();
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
        m_lineMode.reset(!reprogramsOnEveryChange(int(m_port.handle())));
        m_port.clear(QSerialPort::Input);
        return true;
    }
    QString errorString() const override { return m_error; }
    OpenError openError() const override { return m_kind; }
    void close() override {
        // Qt puts back the settings the device had before the open.
        if (m_port.isOpen())
            m_port.close();
        m_port.clearError();
        dropRead();
        m_lineMode.reset(false);
    }
    bool isOpen() const override { return m_port.isOpen(); }
    bool broken() const override { return m_broken; }

    // What the wait read itself comes before the port's own buffer: it reads
    // only while that buffer is empty, so whatever Qt takes in later is newer.
    qint64 available() const override { return m_read.size() - m_readAt + m_port.bytesAvailable(); }
    // waitForReadyRead(0) takes in what the system holds without waiting; it
    // reports a time-out when nothing is there, which is harmless.
    bool pull() override {
        handOverEachCharacter();
        return m_port.waitForReadyRead(0);
    }
    char take() override {
        if (m_readAt < m_read.size()) {
            const char c = m_read.at(m_readAt++);
            if (m_readAt == m_read.size())
                dropRead();
            return c;
        }
        char c = 0;
        m_port.getChar(&c);
        return c;
    }
    void skip() override {
        dropRead();
        m_port.skip(m_port.bytesAvailable());
    }
    void clearInput() override {
        dropRead();
        m_port.clear(QSerialPort::Input);
    }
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
    void waitForInput(std::chrono::steady_clock::time_point until, Wake wake) override {
        const int fd = int(m_port.handle());
        if (wake == Wake::LineEnd ? !waitForLines(fd) : !handOverEachCharacter())
            return;
        pollfd fds[2] = {{fd, POLLIN, 0}, {m_wake.fd(), POLLIN, 0}};
        const timespec left = timeLeft(until);
        // EINTR: a signal, whose flag the caller looks at next.
        if (::ppoll(fds, 2, &left, nullptr) <= 0)
            return;
        if (fds[1].revents != 0)
            m_wake.lower();
        const short port = fds[0].revents;
        if (port == 0)
            return;
        const bool hungUp = port & (POLLHUP | POLLERR | POLLNVAL);
        // What came of a line before the hang-up is still read.
        if (hungUp && !handOverEachCharacter())
            return;
        if (readNow() || m_broken)
            return;
        // A hang-up with nothing left to read (a pseudo-terminal's other end
        // closed) reads as nothing at all, where the event pump would have
        // tried and failed.
        if (hungUp)
            m_broken = true;
    }
    void wake() override { m_wake.raise(); }
    void endLineWait() override { handOverEachCharacter(); }

private:
    bool handOverEachCharacter() {
        // Only a device that has gone away refuses its own raw settings.
        if (!m_lineMode.leave(int(m_port.handle()))) {
            m_broken = true;
            return false;
        }
        return true;
    }

    void dropRead() {
        m_read.clear();
        m_readAt = 0;
    }

    // All the system holds, in one read, behind what was read before; only
    // while Qt's own buffer is empty, to keep the order. False when nothing
    // came.
    bool readNow() {
        if (m_port.bytesAvailable() > 0)
            return true;
        char buffer[kReceiveBuffer];
        const ssize_t n = ::read(int(m_port.handle()), buffer, sizeof buffer);
        if (n > 0) {
            m_read.append(buffer, n);
            return true;
        }
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
            m_broken = true;
        return false;
    }

    // Readies a wait that ends at a line's end; false when it needs none,
    // having found characters, or cannot be had (then the wait goes
    // character by character).
    bool waitForLines(int fd) {
        if (m_lineMode.active())
            return true;
        // What came already is taken as it is.
        if (readNow() || m_broken)
            return false;
        if (!m_lineMode.enter(fd))
            return handOverEachCharacter();
        // Characters that came between the read and the switch were made a
        // line of their own, ending in whichever came last, which a NUL must
        // not be (the line discipline drops a NUL that ends a line): raw
        // again, they are read as they are.
        if (linesWaiting(fd) > 0) {
            if (handOverEachCharacter())
                readNow();
            return false;
        }
        return true;
    }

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
    // Read by the wait itself, from m_readAt on.
    QByteArray m_read;
    qsizetype m_readAt = 0;
    LineMode m_lineMode;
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
