#pragma once

// Every operation on the reader, each exchange sequence written once: the
// opening sequence, the frames, every drain, flush, sleep and read in their
// order. The window and the command line are front ends over this.
//
// An operation takes its values when it starts, reports through Events as it
// goes, and returns one Outcome: facts, no text. The link it runs on is the
// core's: a front end hands in a port (and, for a simulated line, a backend),
// the operation opens it and closes it on every way out. A stop ends it as
// Cancelled with nothing more sent but the password still owed to a reader.

#include "events.h"
#include "file_ops.h"
#include "outcome.h"
#include "record_format.h"
#include "session.h"

#include <QByteArray>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

namespace serial {
class LinkTrace;
class PortBackend;
class ReaderLink;
} // namespace serial

namespace ops {

// The device a port choice opens; nothing when no port is chosen.
using Port = std::optional<QString>;

// The serial line under the operations' link: a simulated one (the demo, a
// test); none for this platform's own.
using Backend = std::unique_ptr<serial::PortBackend>;

struct PasswordRequest {
    Port port;
    QString current;
    QString next;
    // Refuse a reader without a password facility instead of sending it the
    // command (the window greys its boxes out for such a reader instead).
    bool needsFacility = false;
    // No answer to the read-back fails the change (CommError at Password):
    // no change is known to be made. The window shows it as NO instead.
    bool unansweredFails = false;
    // Asks for a new password that is not blank a second time, once the
    // passwords are checked and before the port is opened: nothing (a
    // cancel) sends nothing and says nothing; another password is refused.
    // Unset: the front end has made sure itself.
    std::function<std::optional<QString>()> nextAgain = {};
};

struct ClockSetRequest {
    Port port;
    // The PC clock text, "MM/DD/YYYY  hh:mm:ss", read once, at the moment
    // the set command goes out (the window's clock label, or the PC clock).
    std::function<QByteArray()> pcClockText;
};

struct ParametersRequest {
    Port port;
    QString recordLength; // as typed: digits only, 4 to 150
    bool timeStamping = false;
    QString maxRecords; // as typed: digits only, 0 to 32767; empty is 0
};

struct UploadRequest {
    Port port;
    // The file to create; with a descriptor, the name its messages give it.
    QString path;
    // An open file to write to instead of creating one (standard output),
    // left open afterwards; -1 for none.
    int descriptor = -1;
    // How the file is made durable: the system's sync unless a test says.
    files::Sync sync = files::syncFile;
    // How each record becomes a line: the window's own lines unless asked.
    files::RecordFormat format = files::RecordFormat::Window;
    files::CsvContext csv{};
};

class Operations {
public:
    // events must outlive this. now: the PC clock (see Session). The
    // operations run on the thread that makes this, where their link lives.
    Operations(Events& events, Session::PcClock now, Backend backend = nullptr);
    ~Operations();
    Operations(const Operations&) = delete;
    Operations& operator=(const Operations&) = delete;

    // The one stop switch, from any thread: a reply wait ends at once, and
    // the operation running and every later one end Cancelled. The one
    // exchange still owed (the lock after a password's proof) goes first.
    void stop();
    // A stop asked for elsewhere (a flag a signal handler sets), looked at
    // before each command and on every pass of a wait, on the operations'
    // thread: seen also where no event is handled.
    void stopWhen(std::function<bool()> asked);
    bool stopRequested() const { return m_session.stopRequested(); }

    // Where the link tells every byte and opening (see LinkTrace); none for
    // no trace. Between operations.
    void setTrace(std::shared_ptr<serial::LinkTrace> trace);

    // The link as it stands, to look at (whether the port is open).
    const serial::ReaderLink& link() const { return *m_link; }
    // A front end without a window to keep alive: a reply wait sleeps on
    // the port rather than pumping events.
    void sleepInReplyWaits();

    Outcome identify(const Port& port);
    Outcome changePassword(const PasswordRequest& request);
    Outcome readClock(const Port& port);
    Outcome setClock(const ClockSetRequest& request);
    Outcome setParameters(const ParametersRequest& request);
    Outcome clear(const Port& port);
    Outcome upload(const UploadRequest& request);

    // The port check alone, reported when it fails: for front ends that ask
    // for more (a file) only once a port is chosen.
    bool portChosen(const Port& port, Operation operation = Operation::Upload);

    // The last reply read and the reader type code of the last
    // identification; both outlive the operation that read them.
    const QByteArray& lastReply() const { return m_session.lastReply(); }
    const QByteArray& readerType() const { return m_session.readerType(); }

private:
    enum class Refusing { Nothing, Protected };

    // Runs one operation: the port is closed on every way out, and a stop
    // becomes the Cancelled outcome, reported to nobody.
    Outcome run(Operation operation, const std::function<void(Outcome&)>& body);
    // The opening sequence: opencomm, reader_connected and, where the
    // operation refuses a protected reader, reader_protected; each failure
    // reported. False when it failed.
    bool openReader(Outcome& outcome, const Port& port, Refusing refusing);
    bool opencomm(Outcome& outcome, const Port& port);
    // Ends the outcome as failed at step, and reports it.
    void fail(Outcome& outcome, Status status, Step step);
    bool checkPort(Outcome& outcome, const Port& port);
    void readdt(Outcome& outcome, const Port& port);
    // A success reported only when the commands really went out.
    void sentOr(Outcome& outcome, Step step);

    Events& m_events;
    std::unique_ptr<serial::ReaderLink> m_link;
    Session m_session;
};

} // namespace ops
