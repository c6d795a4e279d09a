#pragma once

// The serial connection to the reader: open and close a serial device with
// the fixed line settings, empty the receive side, send frames, and collect
// one reply with a time-out that applies to each character.
//
// Vocabulary: the drain (clearcomm) reads and discards the characters that
// wait; the flush discards the receive buffer unread.

#include "link_trace.h"
#include "port_backend.h"
#include "port_lock.h"
#include "serial_group.h"

#include <QByteArray>
#include <QString>
#include <QTimer>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

namespace serial {

// Thrown out of a command or a reply wait once abort() has been called, so
// that an operation cut short (a closing window, a termination signal)
// unwinds instead of going on.
struct LinkAborted {};

// Why the last open() failed: classified once, here and in the backends;
// each front end words it.
struct OpenFailure {
    OpenError kind = OpenError::None;
    QString reason; // the system's words
    QString path;   // the device's path, as opened or tried
    // The other program's lock file that refused the port, or the one that
    // could not be read (PortLock::problem).
    std::optional<PortLock> lock;
    // PermissionDenied: where this account stands with the serial group.
    SerialGroup group = SerialGroup::Unknown;
};

class ReaderLink : public QObject {
    Q_OBJECT
public:
    // On this platform's serial backend.
    explicit ReaderLink(QObject* parent = nullptr);
    // On the given backend (a simulated line, say); it lives on this thread.
    explicit ReaderLink(std::unique_ptr<PortBackend> backend, QObject* parent = nullptr);
    ~ReaderLink() override;

    // opencomm without its message: opens the device (a path such as
    // /dev/ttyUSB0, a name under /dev such as ttyUSB0, or a port name such
    // as COM3) at 9600,N,8,1 with no handshaking, DTR raised and RTS low,
    // and an empty receive side. The device is opened, and so locked, by
    // its one path (devicePath()), and not while another program's lock
    // file holds it.
    // On false the port stays closed and openFailure() says why.
    bool open(const QString& device);
    const OpenFailure& openFailure() const { return m_openFailure; }
    // What the last open() opened or tried: the device's path.
    QString openedPath() const { return m_openedPath; }

    // Whether the last open got the device's low latency (port_backend.h).
    LowLatency lowLatency() const { return comm1->lowLatency(); }

    // closecomm. Safe to call when already closed.
    void close();
    bool isOpen() const { return comm1->isOpen(); }

    // clearcomm: reads and discards every character that waits, including
    // those the operating system holds that Qt has not pulled in yet. Pumps
    // no events and returns as soon as nothing waits. Returns how many it
    // discarded.
    qint64 drain();

    // Discards the receive buffer unread, Qt's and the operating system's.
    void flush();

    // Writes the whole frame in one write and hands it to the operating
    // system before returning, so a following sleep or close cannot hold it.
    // Throws LinkAborted once abort() has been called: nothing more goes out.
    // shown: what a trace shows instead, for a frame that carries a secret
    // (the same length, the secret masked); empty for the frame itself.
    void send(const QByteArray& frame, const QByteArray& shown = {});

    // Where every byte and the port's opening and closing are told; none
    // (the default) for no trace. Set while the port is closed.
    void setTrace(std::shared_ptr<LinkTrace> trace) { m_trace = std::move(trace); }

    // Collects one reply into datastr: up to numchars characters, each
    // awaited for at most timeoutMs after the previous one. A CR ends the
    // reply and is not stored; characters after it stay waiting.
    // Returns false when a character did not come in time (or the line went
    // away); datastr then holds what came before. While waiting it handles
    // window events, blocking until an event, a byte or a tick arrives;
    // without pumping (below) it blocks on the device instead and takes in
    // all that came at each wake-up.
    // Throws LinkAborted when abort() is called during the wait.
    bool getinput(QByteArray& datastr, int numchars, int timeoutMs);

    // Whether a reply wait handles the thread's events, as a window needs
    // (clicks, repaints and timers go on during an exchange). A link on the
    // application's main thread does unless told otherwise; one on another
    // thread does not. A backend that cannot block on its device is always
    // pumped.
    void setPumpsEvents(bool pumps) { m_pumps = pumps; }
    bool pumpsEvents() const;

    // The one switch that stops an operation: ends any reply wait at once,
    // and every later command or wait throws LinkAborted. May be called
    // from any thread: the waiting thread wakes at once.
    void abort();
    bool aborted() const { return m_aborted || (m_stopWhen && m_stopWhen()); }
    // A stop asked for elsewhere, looked at before each command and on every
    // pass of a wait: a flag a signal handler sets, seen even where no event
    // is handled (a sleep, a write to a full pipe). Asked on the link's thread.
    void stopWhen(std::function<bool()> asked) { m_stopWhen = std::move(asked); }

    // While one lives, a stop is held back: commands and waits go on, for
    // the exchange still owed to the reader after a stop (putting its
    // password back). aborted() still tells; once it is gone the stop acts.
    // Made and ended on the link's own thread.
    class Shield {
    public:
        explicit Shield(ReaderLink& link) : m_link(link) { ++m_link.m_shields; }
        ~Shield() { --m_link.m_shields; }
        Shield(const Shield&) = delete;
        Shield& operator=(const Shield&) = delete;

    private:
        ReaderLink& m_link;
    };

    // True once the line went away (a pulled adapter, a read or write error)
    // since the port was last opened: what was sent after that is lost.
    bool lineLost() const { return comm1->broken(); }

    qint16 tickcount() const { return m_tickcount; }
    const QTimer& timer1() const { return Timer1; }

private:
    bool usable() const { return comm1->isOpen() && !comm1->broken(); }
    bool stopped() const { return m_shields == 0 && aborted(); }
    void closeBrokenPort();
    bool getinputOnDevice(QByteArray& datastr, int numchars, int timeoutMs);
    bool openDevice(const QString& device);
    // The one way a reply's character is taken: a trace sees it.
    char take();
    // Takes what waits unread and tells the trace, before it is dropped.
    void traceWaiting();

    std::unique_ptr<PortBackend> comm1;
    QTimer Timer1;
    qint16 m_tickcount = 0;
    std::atomic<bool> m_aborted{false};
    std::function<bool()> m_stopWhen;
    std::optional<bool> m_pumps;
    int m_shields = 0;
    QString m_openedPath;
    OpenFailure m_openFailure;
    std::shared_ptr<LinkTrace> m_trace;
};

} // namespace serial
