#pragma once

// The serial device under the link: the few calls the reply reader needs,
// one implementation per platform (Qt Serial Port on Linux, the Win32
// communications API on Windows). A backend wakes its thread's event loop
// when characters arrive, so a reply wait can block in the event pump; one
// that can also block on the device itself spares a wait without a window
// the event loop's cost for every character.

#include <QByteArray>
#include <QString>
#include <chrono>
#include <memory>

namespace serial {

// Why a device could not be opened, in the few kinds that have a fix. Each
// backend decides the kind once, where the system's own error is known.
enum class OpenError {
    None,
    NotFound,         // no such device
    PermissionDenied, // the account may not open the device
    InUse,            // another program holds it
    Other,
};

// Whether the open asked the device to hand over received characters at
// once (a USB adapter otherwise holds them up to its latency timer), kept as
// a fact of the open: the answer never fails it.
struct LowLatency {
    enum class State {
        NotTried,       // no open yet, or a device without such a request
        Set,            // the open asked for it and the driver took it
        AlreadySet,     // it was in force before the open
        EventCharacter, // Windows: the reply's end (CR) sends the adapter's buffer
        NotAvailable,   // the driver refused or has no such call: error says why
    };
    State state = State::NotTried;
    int error = 0; // NotAvailable: the system's error (ENOTTY, EINVAL, EPERM...)
};

class PortBackend {
public:
    virtual ~PortBackend() = default;

    // Opens path at 9600 baud, no parity, 8 data bits, 1 stop bit, without
    // handshaking, DTR raised and RTS low where the device has the lines,
    // with an empty receive side. On false, errorString() and openError().
    virtual bool open(const QString& path) = 0;
    virtual QString errorString() const = 0;
    virtual OpenError openError() const = 0;
    virtual void close() = 0;
    virtual bool isOpen() const = 0;
    // The line went away since it was opened (a pulled adapter, an I/O
    // error): no more characters will come.
    virtual bool broken() const = 0;

    // Characters received and not yet taken.
    virtual qint64 available() const = 0;
    // Takes in what the system holds, without waiting; true when more came.
    virtual bool pull() = 0;
    // The next character; only while available() is above 0.
    virtual char take() = 0;
    // Drops what has been received and not taken.
    virtual void skip() = 0;
    // Drops what was received, here and in the system, unread.
    virtual void clearInput() = 0;
    // Hands the whole frame to the system before returning.
    virtual void write(const QByteArray& frame) = 0;

    // What the last successful open found about low latency.
    virtual LowLatency lowLatency() const { return {}; }

    // What may end a waitForInput() that characters end: each one, or only
    // a line's end (CR, or LF), the system holding the characters before it
    // unread until then. A line cut short by `until` stays with the system
    // until pull() takes it in.
    enum class Wake { EachCharacter, LineEnd };

    // Whether waitForInput() can block on the device, without the event loop.
    virtual bool waitsOnDevice() const { return false; }
    // Blocks, pumping nothing, until characters come (with LineEnd, a line's
    // end, where the device can wait for one), the line goes away, `until`
    // passes, a signal interrupts or wake() is called; then takes in what the
    // system holds at once. Only with waitsOnDevice(), while open and
    // available() is 0. The caller looks again at what ended it.
    virtual void waitForInput(std::chrono::steady_clock::time_point until,
                              Wake wake = Wake::EachCharacter) {
        (void)until;
        (void)wake;
    }
    // Hands over each character as it comes again after a LineEnd wait, for
    // a wait that pumps events; pull() does as much.
    virtual void endLineWait() {}
    // Ends the current or the next waitForInput() at once. Any thread.
    virtual void wake() {}
};

// This platform's backend, living on the calling thread.
std::unique_ptr<PortBackend> makePortBackend();

} // namespace serial
