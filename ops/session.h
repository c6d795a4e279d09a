#pragma once

// The only door to the reader: one opening of the port, and every exchange
// an operation is made of, each written once. A step runs on the open port,
// reports through Events as it goes (as the window shows it), and returns a
// typed value: what the reply means, decided here. It neither opens nor
// closes the port; the operations, and a collection that chains several
// steps in one opening, say what a result means for them.
//
// A stop (ReaderLink::abort, from any thread) makes the next command or wait
// throw serial::LinkAborted with nothing more sent, unless a shield() holds
// it back for the exchange still owed to the reader.

#include "events.h"
#include "outcome.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QTimeZone>
#include <functional>

namespace serial {
class ReaderLink;
}

namespace ops {

// Where the records of an upload go, one at a time.
class RecordSink {
public:
    virtual ~RecordSink() = default;
    // False when the record could not be kept; the upload stops there.
    virtual bool write(const QByteArray& record) = 0;
};

class Session {
public:
    using PcClock = std::function<QDateTime()>;

    // link and events must outlive this. now: the PC clock, which the
    // reader's is compared with and whose year gives the century of the
    // reader's two-digit years; zone: the PC's time zone.
    Session(serial::ReaderLink& link, Events& events, PcClock now,
            QTimeZone zone = QTimeZone::systemTimeZone());

    Events& events() { return m_events; }

    // opencomm without its message: false with openFailure() set.
    bool open(const QString& device);
    const serial::OpenFailure& openFailure() const;
    void close();
    bool isOpen() const;
    // The device as given to open(), and the path that opened.
    QString device() const { return m_device; }
    QString opened() const;

    // A stop was asked for (also while shielded).
    bool stopRequested() const;
    // The line went away since the port opened: what was sent is lost.
    bool lineLost() const;
    // While it lives, a stop waits: the one exchange still made after a
    // stop (putting a password back) goes through whole.
    [[nodiscard]] serial::ReaderLink::Shield shield();

    void sleepMs(int ms);

    // reader_connected: identifies the reader (up to 100 characters at
    // 100 ms each) and sets the password controls.
    Identification readerConnected();
    // reader_connected for a cradle that may be empty: after a silence it
    // listens a while longer, so that an answer that starts late is heard
    // (Identification::heard) and only a cradle that sent nothing is empty.
    Identification readerInCradle();
    // reader_protected, the opening's check: whether the reader is locked,
    // shown nowhere. A reader without a password facility is not asked and
    // counts as unlocked, as does one that does not answer.
    bool readerProtected();
    // Identify's own exchange: the identify command, up to 50 characters at
    // 250 ms each. Answered also when cut short after its third character.
    Identification identify();
    // Identify's protection query, asked of every reader and shown to the
    // front end (NO for no answer): 5 characters at 100 ms each.
    Protection queryProtectionShown();
    // The same query shown nowhere: what a reader had before a change.
    Protection queryProtectionQuiet();

    // The password command, the pause, the drain and flush, and the
    // protection read back (10 characters at 100 ms each); then, where that
    // read-back cannot tell, the proof. A removal is told by NO, and a new
    // password on a reader known to be unprotected (before) by YES. A reader
    // that was, or may have been, protected reads YES with its old password
    // as with the new one: it is unlocked with the new one (it must read NO)
    // and locked again with it (YES), each exchange as the change's own. The
    // lock goes out whatever the unlock read, and on every way out: a stop
    // waits until it is back, and a lock that does not read back is said
    // (leftUnlocked). An answer no reader can give here (NO after a new
    // password, YES after removing one a reader did not have), or an unlock
    // left unanswered, is not taken for either password (unknown).
    PasswordChange changePassword(const QByteArray& current, const QByteArray& next,
                                  Protection before);
    // The clock query and its reply (20 characters at 100 ms each), taken
    // from what comes after the query.
    ReaderClock readClock();
    // The clock set command from a PC clock text "MM/DD/YYYY  hh:mm:ss",
    // then the drain and flush.
    void setClock(const QByteArray& pcClockText);
    // The format command, the pause, and the record limit command, each
    // followed by a drain and flush. Values already checked.
    void setParameters(int recordLength, bool timeStamping, int maxRecords);
    // The clear command, then the drain and flush.
    void clearRecords();
    // The upload start command; nothing is read or drained after it.
    void startUpload();
    // Asks for one record after another until the end marker or a failure.
    RecordsRead readRecords(RecordSink& sink);
    // After a clear: the upload start and one record request answered by the
    // end marker. False when a record came instead or nothing came.
    bool holdsNoRecords();

    // The last reply read, and the type code of the last identification;
    // both outlive the exchange that read them.
    const QByteArray& lastReply() const { return m_reply; }
    const QByteArray& readerType() const { return m_readerType; }

private:
    // One password command and what the protection reads after it; typed:
    // the operator's own passwords, spent once on the line.
    enum class Shown { Nowhere, ToFrontEnd };
    // The protection query and its reply, up to characters at 100 ms each,
    // then the drain and flush: every protection step ends in this.
    Protection protectionReply(int characters, Shown shown);
    Protection passwordExchange(const QByteArray& current, const QByteArray& next, bool typed);
    void prove(PasswordChange& change, const QByteArray& next);
    // shown: the frame as a trace shows it, when it carries a secret.
    void send(const QByteArray& frame, const QByteArray& shown = {});
    void emptyReceiveSide(); // drain, then flush
    void flushThenDrain();

    serial::ReaderLink& m_link;
    Events& m_events;
    PcClock m_now;
    QTimeZone m_zone;
    QByteArray m_reply;
    QByteArray m_readerType;
    QString m_device; // as given
};

} // namespace ops
