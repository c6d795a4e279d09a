// The link's device through the Win32 communications API (Windows). One
// overlapped read is always pending; it completes as soon as a character
// arrives, and its event wakes the thread's event loop through a Qt event
// notifier: no polling, so a wait for a slow reader costs nothing.

#include "port_backend.h"

#include "system_text_win.h"

#include <QAbstractEventDispatcher>
#include <QWinEventNotifier>

#include <algorithm>

#include <windows.h>

namespace serial {

namespace {
constexpr DWORD kReceiveBuffer = 1024;
constexpr DWORD kTransmitBuffer = 512;
// A pending read gives up after this long with nothing, and is started
// again: the wait for a character is bounded by the link's own timer.
constexpr DWORD kReadWaitMs = 60000;
constexpr DWORD kWriteWaitMs = 2000;

OpenError kindOf(DWORD error) {
    switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_BAD_NETPATH:
        return OpenError::NotFound;
    // Windows refuses a port that is open elsewhere as access denied.
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
        return OpenError::InUse;
    default:
        return OpenError::Other;
    }
}

// "COM3" and "COM12" alike: the device namespace takes every number.
std::wstring deviceName(const QString& port) {
    const QString name =
        port.startsWith(QLatin1String("\\\\.\\")) ? port : QStringLiteral("\\\\.\\") + port;
    return name.toStdWString();
}

class Win32Port final : public PortBackend {
public:
    Win32Port() {
        m_read.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        m_write.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        m_notifier.setHandle(m_read.hEvent);
        QObject::connect(&m_notifier, &QWinEventNotifier::activated, &m_notifier, [this] {
            const qsizetype before = m_buffer.size();
            finishRead();
            // The notifier's event reaches us from the dispatcher's own
            // round of posted events, after which a wait for more events
            // goes back to sleep: wake it, so a reply wait sees what came.
            if (m_buffer.size() > before || m_broken) {
                if (QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance())
                    dispatcher->wakeUp();
            }
        });
    }
    ~Win32Port() override {
        close();
        CloseHandle(m_read.hEvent);
        CloseHandle(m_write.hEvent);
    }

    bool open(const QString& path) override {
        m_broken = false;
        m_kind = OpenError::None;
        m_buffer.clear();
        m_handle = CreateFileW(deviceName(path).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                               OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
        if (m_handle == INVALID_HANDLE_VALUE)
            return failed(GetLastError());
        DCB dcb{};
        dcb.DCBlength = sizeof dcb;
        if (!GetCommState(m_handle, &dcb))
            return failedOpen(GetLastError());
        dcb.BaudRate = CBR_9600;
        dcb.ByteSize = 8;
        dcb.Parity = NOPARITY;
        dcb.StopBits = ONESTOPBIT;
        dcb.fBinary = TRUE;
        dcb.fParity = FALSE;
        dcb.fOutxCtsFlow = FALSE;
        dcb.fOutxDsrFlow = FALSE;
        dcb.fDtrControl = DTR_CONTROL_ENABLE;
        dcb.fDsrSensitivity = FALSE;
        dcb.fOutX = FALSE;
        dcb.fInX = FALSE;
        dcb.fErrorChar = FALSE;
        dcb.fNull = FALSE; // NUL characters are kept
        dcb.fRtsControl = RTS_CONTROL_DISABLE;
        dcb.fAbortOnError = FALSE;
        if (!SetCommState(m_handle, &dcb))
            return failedOpen(GetLastError());
        SetupComm(m_handle, kReceiveBuffer, kTransmitBuffer);
        // A read ends when it has all it asked for, or after kReadWaitMs.
        // It asks for what the driver holds, or for one character when
        // nothing is there: so it ends with the first one that comes. (The
        // "return at the first character" setting of the time-outs is not
        // honoured by every driver.)
        COMMTIMEOUTS timeouts{};
        timeouts.ReadTotalTimeoutConstant = kReadWaitMs;
        timeouts.WriteTotalTimeoutConstant = kWriteWaitMs;
        if (!SetCommTimeouts(m_handle, &timeouts))
            return failedOpen(GetLastError());
        // A device without modem lines (a virtual port) refuses these; the
        // line works without them, so that is no failure.
        EscapeCommFunction(m_handle, SETDTR);
        EscapeCommFunction(m_handle, CLRRTS);
        PurgeComm(m_handle, PURGE_RXCLEAR | PURGE_TXCLEAR);
        m_notifier.setEnabled(true);
        startRead();
        return true;
    }
    QString errorString() const override { return m_error; }
    OpenError openError() const override { return m_kind; }

    void close() override {
        if (m_handle == INVALID_HANDLE_VALUE)
            return;
        m_notifier.setEnabled(false);
        if (m_reading) {
            CancelIoEx(m_handle, &m_read);
            DWORD n = 0;
            GetOverlappedResult(m_handle, &m_read, &n, TRUE);
            m_reading = false;
        }
        CloseHandle(m_handle);
        m_handle = INVALID_HANDLE_VALUE;
        m_buffer.clear();
    }
    bool isOpen() const override { return m_handle != INVALID_HANDLE_VALUE; }
    bool broken() const override { return m_broken; }

    qint64 available() const override { return m_buffer.size(); }
    bool pull() override {
        const qsizetype before = m_buffer.size();
        finishRead();
        return m_buffer.size() > before;
    }
    char take() override {
        const char c = m_buffer.front();
        m_buffer.remove(0, 1);
        return c;
    }
    void skip() override { m_buffer.clear(); }
    void clearInput() override {
        // A read that completed meanwhile holds characters that are now
        // stale too.
        pull();
        m_buffer.clear();
        PurgeComm(m_handle, PURGE_RXCLEAR);
    }
    void write(const QByteArray& frame) override {
        ResetEvent(m_write.hEvent);
        DWORD written = 0;
        if (!WriteFile(m_handle, frame.constData(), DWORD(frame.size()), &written, &m_write)) {
            if (GetLastError() != ERROR_IO_PENDING) {
                m_broken = true;
                return;
            }
            // Bounded: a frame of 15 characters takes 16 ms at 9600 baud.
            if (WaitForSingleObject(m_write.hEvent, kWriteWaitMs) != WAIT_OBJECT_0) {
                CancelIoEx(m_handle, &m_write);
                GetOverlappedResult(m_handle, &m_write, &written, TRUE);
                m_broken = true;
                return;
            }
            if (!GetOverlappedResult(m_handle, &m_write, &written, FALSE)) {
                m_broken = true;
                return;
            }
        }
        if (written != DWORD(frame.size()))
            m_broken = true;
    }

private:
    bool failed(DWORD error) {
        m_error = files::systemText(error);
        m_kind = kindOf(error);
        return false;
    }
    bool failedOpen(DWORD error) {
        failed(error);
        CloseHandle(m_handle);
        m_handle = INVALID_HANDLE_VALUE;
        return false;
    }

    // Starts the one pending read; what completes at once is taken in at once.
    void startRead() {
        while (isOpen() && !m_broken) {
            DWORD want = 1;
            DWORD errors = 0;
            COMSTAT status{};
            if (ClearCommError(m_handle, &errors, &status) && status.cbInQue > 0)
                want = std::min<DWORD>(status.cbInQue, sizeof m_chunk);
            ResetEvent(m_read.hEvent);
            DWORD n = 0;
            if (ReadFile(m_handle, m_chunk, want, &n, &m_read)) {
                if (n == 0)
                    continue; // kReadWaitMs with nothing: wait on
                m_buffer.append(m_chunk, qsizetype(n));
                continue;
            }
            if (GetLastError() == ERROR_IO_PENDING)
                m_reading = true;
            else
                m_broken = true;
            return;
        }
    }

    // Also called for a notification that pull() has already taken in.
    void finishRead() {
        if (!m_reading || !isOpen() || !HasOverlappedIoCompleted(&m_read))
            return;
        DWORD n = 0;
        m_reading = false;
        if (GetOverlappedResult(m_handle, &m_read, &n, FALSE)) {
            // None after kReadWaitMs: the next read waits on.
            m_buffer.append(m_chunk, qsizetype(n));
        } else if (GetLastError() != ERROR_OPERATION_ABORTED) {
            m_broken = true;
            return;
        }
        startRead();
    }

    HANDLE m_handle = INVALID_HANDLE_VALUE;
    OVERLAPPED m_read{};
    OVERLAPPED m_write{};
    QWinEventNotifier m_notifier;
    char m_chunk[kReceiveBuffer];
    bool m_reading = false;
    QByteArray m_buffer;
    bool m_broken = false;
    QString m_error;
    OpenError m_kind = OpenError::None;
};
} // namespace

std::unique_ptr<PortBackend> makePortBackend() {
    return std::make_unique<Win32Port>();
}

} // namespace serial
