#pragma once

// The serial connection to the reader: open and close a serial device with
// the fixed line settings, empty the receive side, send frames, and collect
// one reply with a time-out that applies to each character.
//
// Vocabulary: the drain (clearcomm) reads and discards the characters that
// wait; the flush discards the receive buffer unread.

#include "port_backend.h"
#include "port_lock.h"

#include <QByteArray>
#include <QString>
#include <QTimer>

#include <atomic>
#include <memory>
#include <optional>

namespace serial {

// Thrown out of a reply wait once abort() has been called, so that an
// operation cut short by the closing window unwinds instead of going on.
struct LinkAborted {};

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
    // On false the port stays closed, openError() says why in the system's
    // words and openErrorCode() classifies it.
    bool open(const QString& device);
    QString openError() const { return m_openError; }
    OpenError openErrorCode() const { return m_openErrorCode; }
    // What the last open() opened or tried: the device's path.
    QString openedPath() const { return m_openedPath; }
    // After a refusal for another program's lock: the lock file and its
    // owner, or why it could not be read.
    const std::optional<PortLock>& heldLock() const { return m_heldLock; }

    // closecomm. Safe to call when already closed.
    void close();
    bool isOpen() const { return comm1->isOpen(); }

    // clearcomm: reads and discards every character that waits, including
    // those the operating system holds that Qt has not pulled in yet. Pumps
    // no events and returns as soon as nothing waits.
    void drain();

    // Discards the receive buffer unread, Qt's and the operating system's.
    void flush();

    // Writes the whole frame in one write and hands it to the operating
    // system before returning, so a following sleep or close cannot hold it.
    // Throws LinkAborted once abort() has been called: nothing more goes out.
    void send(const QByteArray& frame);

    // Collects one reply into datastr: up to numchars characters, each
    // awaited for at most timeoutMs after the previous one. A CR ends the
    // reply and is not stored; characters after it stay waiting.
    // Returns false when a character did not come in time (or the line went
    // away); datastr then holds what came before. While waiting it handles
    // window events, blocking until an event, a byte or a tick arrives.
    // Throws LinkAborted when abort() is called during the wait.
    bool getinput(QByteArray& datastr, int numchars, int timeoutMs);

    // Ends any reply wait at once; every later wait throws LinkAborted.
    // May be called from any thread: the waiting thread wakes at once.
    void abort();
    bool aborted() const { return m_aborted; }
    // Lets commands and waits go on again after abort(): for the one
    // exchange still owed to the reader after a stop (putting its password
    // back). Call from the link's own thread.
    void resume();

    // True once the line went away (a pulled adapter, a read or write error)
    // since the port was last opened: what was sent after that is lost.
    bool lineLost() const { return comm1->broken(); }

    qint16 tickcount() const { return m_tickcount; }
    const QTimer& timer1() const { return Timer1; }

private:
    bool usable() const { return comm1->isOpen() && !comm1->broken(); }
    void closeBrokenPort();

    std::unique_ptr<PortBackend> comm1;
    QTimer Timer1;
    qint16 m_tickcount = 0;
    std::atomic<bool> m_aborted{false};
    QString m_openError;
    QString m_openedPath;
    std::optional<PortLock> m_heldLock;
    OpenError m_openErrorCode = OpenError::None;
};

} // namespace serial
