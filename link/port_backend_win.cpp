// The link's device through the Win32 communications API (Windows). While a
// reply is awaited one overlapped read is pending. In a window its event
// wakes the thread's event loop through a Qt event notifier; without one
// (the command line, collect, watch) the thread sleeps in
// WaitForMultipleObjects on that event and a wake event for abort(), and
// the notifier is switched off. No polling either way, so a wait for a slow
// reader costs nothing. The read is started when the link looks for a
// character and finds none, which is how every wait begins, and goes on while
// a reply is coming in.
//
// The driver gathers a reply into the read by itself: the read ends when it
// holds as many characters as the last reply had (so a run of replies of one
// length, an upload's records, ends each read on its CR), or once the line
// has been quiet for kIntervalMs after a character. A reply then wakes the
// thread once or a few times instead of once per character, which is what a
// character costs under Wine. Whatever a read holds when the link looks for
// more without waiting (its tick, the drain) is taken in by cancelling it, so
// no character that came in time waits in the driver past the link's time-out.

#include "port_backend.h"

#include "system_text_win.h"

#include <QAbstractEventDispatcher>
#include <QWinEventNotifier>

#include <algorithm>
#include <chrono>

#include <windows.h>

#include <timeapi.h>

namespace serial {

namespace {
constexpr DWORD kReceiveBuffer = 1024;
constexpr DWORD kTransmitBuffer = 512;
// Quiet time after a character that ends a read: more than a character's
// time at 9600 baud (1.04 ms), so a reply streaming in stays in one read,
// and small beside the link's time-outs (100 ms and more), which it delays
// at most by this much.
constexpr DWORD kIntervalMs = 2;
constexpr DWORD kWriteWaitMs = 2000;
// A cancelled read, or one for characters the driver already holds, ends at
// once; this only bounds a driver that does not keep to that.
constexpr DWORD kSettleWaitMs = 2000;
constexpr DWORD kCancelRetryMs = 1;
// The system timer's period while a port is open: a wait's time-out ends
// within a millisecond of its due time, not up to the default 15.6 ms late.
constexpr UINT kTimerPeriodMs = 1;
// The longest a wait on the device sleeps before the link looks at its stop
// flag again: Ctrl+C reaches a console program on a thread of its own and
// sets that flag without waking this wait, as a signal would on Linux.
constexpr DWORD kStopLookMs = 50;

// Milliseconds until `until`, rounded up: a wait never ends before it.
DWORD msUntil(std::chrono::steady_clock::time_point until) {
    using namespace std::chrono;
    const auto left = until - steady_clock::now();
    if (left <= steady_clock::duration::zero())
        return 0;
    const auto ms = ceil<milliseconds>(left).count();
    return ms >= INFINITE ? INFINITE - 1 : DWORD(ms);
}

// The finer system timer for as long as a port is open.
class TimerPeriod {
public:
    TimerPeriod() = default;
    ~TimerPeriod() { release(); }
    TimerPeriod(const TimerPeriod&) = delete;
    TimerPeriod& operator=(const TimerPeriod&) = delete;
    void hold() {
        if (!m_held)
            m_held = timeBeginPeriod(kTimerPeriodMs) == TIMERR_NOERROR;
    }
    void release() {
        if (m_held)
            timeEndPeriod(kTimerPeriodMs);
        m_held = false;
    }

private:
    bool m_held = false;
};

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

// What a read that ended on a time-out or was cancelled reports: it still
// holds what it got, and the line is fine.
bool endedWithoutFault(DWORD error) {
    switch (error) {
    case ERROR_OPERATION_ABORTED:
    case WAIT_TIMEOUT:
    case ERROR_TIMEOUT:
    case ERROR_SEM_TIMEOUT:
        return true;
    default:
        return false;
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
        // Auto-reset: set by wake() until a wait sees it, so a wake() between
        // the link's last look and its wait is not lost.
        m_wake = CreateEventW(nullptr, FALSE, FALSE, nullptr);
        m_notifier.setHandle(m_read.hEvent);
        QObject::connect(&m_notifier, &QWinEventNotifier::activated, &m_notifier, [this] {
            if (!m_reading) {
                // Already taken in (pull(), clearInput(), close()); a signal
                // left set would only fire again.
                quietEvent();
                return;
            }
            const quint64 before = m_received;
            finishRead();
            // The notifier's event reaches us from the dispatcher's own
            // round of posted events, after which a wait for more events
            // goes back to sleep: wake it, so a reply wait sees what came.
            if (m_received > before || m_broken) {
                if (QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance())
                    dispatcher->wakeUp();
            }
        });
    }
    ~Win32Port() override {
        close();
        CloseHandle(m_read.hEvent);
        CloseHandle(m_write.hEvent);
        if (m_wake)
            CloseHandle(m_wake);
    }

    bool open(const QString& path) override {
        m_broken = false;
        m_kind = OpenError::None;
        m_lowLatency = {};
        dropBuffer();
        m_sinceCr = 0;
        m_replyLength = 0;
        m_lastWasCr = false;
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
        m_lowLatency = askEventCharacter(dcb);
        SetupComm(m_handle, kReceiveBuffer, kTransmitBuffer);
        // A read waits for its first character as long as it takes (the
        // link's timer bounds the wait), then ends when it has all it asked
        // for or the line has been quiet for kIntervalMs.
        COMMTIMEOUTS timeouts{};
        timeouts.ReadIntervalTimeout = kIntervalMs;
        timeouts.WriteTotalTimeoutConstant = kWriteWaitMs;
        if (!SetCommTimeouts(m_handle, &timeouts))
            return failedOpen(GetLastError());
        // A device without modem lines (a virtual port) refuses these; the
        // line works without them, so that is no failure.
        EscapeCommFunction(m_handle, SETDTR);
        EscapeCommFunction(m_handle, CLRRTS);
        PurgeComm(m_handle, PURGE_RXCLEAR | PURGE_TXCLEAR);
        m_eventUsed = true;
        quietEvent();
        m_notifier.setEnabled(true);
        m_timerPeriod.hold();
        return true;
    }
    QString errorString() const override { return m_error; }
    OpenError openError() const override { return m_kind; }
    LowLatency lowLatency() const override { return m_lowLatency; }

    void close() override {
        if (m_handle == INVALID_HANDLE_VALUE)
            return;
        m_notifier.setEnabled(false);
        if (m_reading)
            endRead();
        quietEvent();
        CloseHandle(m_handle);
        m_handle = INVALID_HANDLE_VALUE;
        dropBuffer();
        m_timerPeriod.release();
    }
    bool isOpen() const override { return m_handle != INVALID_HANDLE_VALUE; }
    bool broken() const override { return m_broken; }

    qint64 available() const override {
        // The port itself is never const; the interface keeps this a query.
        auto* self = const_cast<Win32Port*>(this);
        // A read that has ended is taken in as soon as the link looks, not
        // only once the notifier's event is delivered: Qt sends that on the
        // event loop's next pass, after the wake-up that ended this one.
        self->finishRead();
        // None at hand: a wait follows, which the read must be able to end.
        if (m_buffer.size() == m_head)
            self->startRead();
        return m_buffer.size() - m_head;
    }
    bool pull() override {
        if (!isOpen() || m_broken)
            return false;
        const quint64 before = m_received;
        // What the pending read holds so far is only handed over when it
        // ends: end it now. The next wait starts another.
        if (m_reading)
            endRead();
        readQueued();
        quietEvent();
        return m_received > before;
    }
    char take() override {
        const char c = m_buffer.at(m_head++);
        if (m_head == m_buffer.size())
            dropBuffer();
        return c;
    }
    void skip() override {
        dropBuffer();
        m_sinceCr = 0;
    }
    void clearInput() override {
        if (!isOpen())
            return;
        if (m_reading)
            endRead();
        PurgeComm(m_handle, PURGE_RXCLEAR);
        dropBuffer();
        m_sinceCr = 0;
        quietEvent();
    }
    void write(const QByteArray& frame) override {
        if (!isOpen() || m_broken)
            return;
        // WriteFile resets the event itself.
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

    bool waitsOnDevice() const override { return m_wake != nullptr; }

    // The link has looked (available()), so a read is pending unless
    // characters are at hand. The thread sleeps until that read ends, wake(),
    // `until` or kStopLookMs; the read's characters are taken in at once,
    // with any the driver holds beyond them. A line's end is not something
    // a COM port can be waited for: every wait ends at the first characters.
    void waitForInput(std::chrono::steady_clock::time_point until, Wake) override {
        if (!isOpen() || m_broken)
            return;
        // A thread that waits here runs no event loop to serve the notifier;
        // off, it spares a thread-pool wake-up for every read. A new open
        // turns it on again.
        if (m_notifier.isEnabled())
            m_notifier.setEnabled(false);
        if (!m_reading)
            startRead();
        if (!m_reading || m_buffer.size() > m_head || m_broken)
            return;
        const HANDLE events[2] = {m_read.hEvent, m_wake};
        const DWORD woke =
            WaitForMultipleObjects(2, events, FALSE, std::min(msUntil(until), kStopLookMs));
        if (woke == WAIT_OBJECT_0)
            finishRead();
        else if (woke == WAIT_FAILED)
            m_broken = true;
        // The wake event (reset by the wait) and the time-out: the link looks
        // at why, and takes what the read holds by cancelling it (pull()).
    }
    void wake() override {
        if (m_wake)
            SetEvent(m_wake);
    }

private:
    bool failed(DWORD error) {
        m_error = win::systemText(error);
        m_kind = kindOf(error);
        return false;
    }
    bool failedOpen(DWORD error) {
        failed(error);
        CloseHandle(m_handle);
        m_handle = INVALID_HANDLE_VALUE;
        return false;
    }

    // With no read pending, the event stays unset: the notifier would
    // otherwise fire again and again. Only asked of the system when a read
    // may have set it.
    void quietEvent() {
        if (!m_eventUsed)
            return;
        ResetEvent(m_read.hEvent);
        m_eventUsed = false;
    }

    void dropBuffer() {
        m_buffer.clear();
        m_head = 0;
    }

    // Keeps what came and follows the replies' ends, for the next read's size.
    void absorb(const char* data, DWORD n) {
        if (n == 0)
            return;
        m_buffer.append(data, qsizetype(n));
        m_received += n;
        for (DWORD i = 0; i < n; ++i) {
            ++m_sinceCr;
            if (data[i] == '\r') {
                m_replyLength = std::min(m_sinceCr, kReceiveBuffer);
                m_sinceCr = 0;
            }
        }
        m_lastWasCr = data[n - 1] == '\r';
    }
    // The last character that came ended a reply: nothing more is owed
    // until the next frame goes out.
    bool endsReply() const { return m_received > 0 && m_lastWasCr; }

    // As many as the last reply had, less what came of this one; without a
    // guess, as many as fit, and the quiet line ends the read.
    DWORD nextReadSize() const {
        if (m_replyLength > m_sinceCr)
            return m_replyLength - m_sinceCr;
        return kReceiveBuffer;
    }

    // Starts the one pending read, unless one is pending. What completes at
    // once is taken in at once; a read goes on waiting unless a reply ended.
    void startRead() {
        // Bounded: a driver that keeps ending reads at once with nothing
        // must not spin here; the link's time-out then ends the wait.
        for (int round = 0; round < 4 && !m_reading && isOpen() && !m_broken; ++round) {
            DWORD n = 0;
            m_eventUsed = true;
            if (ReadFile(m_handle, m_chunk, nextReadSize(), &n, &m_read)) {
                absorb(m_chunk, n);
                if (n > 0 && endsReply()) {
                    quietEvent();
                    return;
                }
                continue;
            }
            const DWORD error = GetLastError();
            if (error == ERROR_IO_PENDING)
                m_reading = true;
            else if (!endedWithoutFault(error))
                m_broken = true;
        }
    }

    // Ends the pending read at once and takes in what it holds. Under Wine a
    // read that is taking in a character cannot be cancelled at that moment
    // and goes on: cancelled again until it ends.
    void endRead() {
        for (DWORD waited = 0; waited < kSettleWaitMs; waited += kCancelRetryMs) {
            if (HasOverlappedIoCompleted(&m_read))
                break;
            CancelIoEx(m_handle, &m_read);
            if (WaitForSingleObject(m_read.hEvent, kCancelRetryMs) == WAIT_OBJECT_0)
                break;
        }
        settleRead();
    }

    // Takes in a read that has ended (completed, timed out or cancelled):
    // it keeps what it got in every case.
    void settleRead() {
        m_reading = false;
        DWORD n = 0;
        // A completed read's result is at hand without asking the system.
        if (!HasOverlappedIoCompleted(&m_read) &&
            WaitForSingleObject(m_read.hEvent, kSettleWaitMs) != WAIT_OBJECT_0) {
            // A read the driver will not end: the line is unusable.
            CancelIoEx(m_handle, &m_read);
            m_broken = true;
            return;
        }
        const bool ok = GetOverlappedResult(m_handle, &m_read, &n, FALSE);
        const DWORD error = ok ? ERROR_SUCCESS : GetLastError();
        absorb(m_chunk, n);
        if (!ok && !endedWithoutFault(error))
            m_broken = true;
    }

    // Also called for a notification that pull() has already taken in.
    void finishRead() {
        if (!m_reading || !isOpen() || !HasOverlappedIoCompleted(&m_read))
            return;
        const quint64 before = m_received;
        settleRead();
        // A read that ended a reply is renewed by the next wait, unless more
        // already waits in the driver.
        if (m_received > before && endsReply() && queued() == 0)
            quietEvent();
        else
            startRead();
    }

    DWORD queued() const {
        DWORD errors = 0;
        COMSTAT status{};
        return ClearCommError(m_handle, &errors, &status) ? status.cbInQue : 0;
    }

    // Reads what the driver holds beyond any read, without waiting for more.
    void readQueued() {
        while (!m_broken) {
            const DWORD waiting = queued();
            if (waiting == 0)
                return;
            const quint64 before = m_received;
            DWORD n = 0;
            const DWORD want = std::min<DWORD>(waiting, kReceiveBuffer);
            m_eventUsed = true;
            if (ReadFile(m_handle, m_chunk, want, &n, &m_read)) {
                absorb(m_chunk, n);
            } else if (GetLastError() == ERROR_IO_PENDING) {
                // Wine hands over even characters at hand asynchronously.
                settleRead();
            } else {
                m_broken = true;
                return;
            }
            if (m_received == before)
                return;
        }
    }

    // The adapter's latency timer is its driver's, out of reach here; where
    // the driver passes the event character on, a reply's CR sends what the
    // adapter holds at once. Asked apart from the line settings: a driver
    // that refuses it leaves them in force.
    LowLatency askEventCharacter(const DCB& settings) {
        DCB withEvent = settings;
        withEvent.EvtChar = '\r';
        if (!SetCommState(m_handle, &withEvent))
            return {LowLatency::State::NotAvailable, int(GetLastError())};
        DCB back{};
        back.DCBlength = sizeof back;
        if (!GetCommState(m_handle, &back) || back.EvtChar != '\r')
            return {LowLatency::State::NotAvailable, 0};
        return {LowLatency::State::EventCharacter, 0};
    }

    HANDLE m_handle = INVALID_HANDLE_VALUE;
    OVERLAPPED m_read{};
    OVERLAPPED m_write{};
    QWinEventNotifier m_notifier;
    HANDLE m_wake = nullptr;
    TimerPeriod m_timerPeriod;
    char m_chunk[kReceiveBuffer];
    bool m_reading = false;
    bool m_eventUsed = false;
    // Received and not yet taken: m_buffer from m_head on.
    QByteArray m_buffer;
    qsizetype m_head = 0;
    quint64 m_received = 0;
    bool m_lastWasCr = false;
    // Characters since the last CR, and the length of the last reply with
    // its CR (0 before the first).
    DWORD m_sinceCr = 0;
    DWORD m_replyLength = 0;
    bool m_broken = false;
    QString m_error;
    OpenError m_kind = OpenError::None;
    LowLatency m_lowLatency;
};
} // namespace

std::unique_ptr<PortBackend> makePortBackend() {
    return std::make_unique<Win32Port>();
}

} // namespace serial
