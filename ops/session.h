#pragma once

// One opening of the port, and the exchanges an operation is made of, each
// written once. A step runs on the open port, reports through Events as it
// goes (as the window shows it), and returns what it read; it neither opens
// nor closes the port and decides nothing. The operations, and a collection
// that chains several steps in one opening, say what a result means.
//
// Before each command goes out Events::cancelRequested() is asked: true
// aborts the link, and the step throws serial::LinkAborted with nothing more
// sent, unless the session was told to go on regardless (a relock).

#include "events.h"

#include <QByteArray>
#include <QString>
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

struct RecordsRead {
    enum class End {
        Complete,   // the end marker came
        Broken,     // a reply ran out of time before its third character
        TooLong,    // a reply went past the 500 characters a record can have
        SinkFailed, // the sink could not keep a record
        CountLimit, // more records came than a reader can hold
    };
    End end = End::Complete;
    int records = 0; // records the sink kept
};

struct ProtectionRead {
    bool answered = false; // anything came back to the query
    bool isProtected = false;
};

class Session {
public:
    // link and events must outlive this. pcYear: the PC's year, for the
    // century of the reader's two-digit years.
    Session(serial::ReaderLink& link, Events& events, std::function<int()> pcYear);

    serial::ReaderLink& link() { return m_link; }
    Events& events() { return m_events; }

    // opencomm without its message: false with openFailureDetail() set.
    bool open(const QString& device);
    QString openFailureDetail() const { return m_openFailure; }
    void close();
    // "Device: <as given>", with the path opened where that differs.
    QString deviceDetail() const;

    // A command, after asking whether to stop first.
    void send(const QByteArray& frame);
    void sleepMs(int ms);
    // While set, a stop asked for no longer keeps commands back: for the
    // one exchange still made after a stop (putting a password back).
    void goOnRegardless(bool on) { m_goOn = on; }

    // reader_connected: identifies the reader; identification() and
    // readerType() keep what came, also after a failed exchange.
    bool readerConnected();
    // reader_protected: asks, unless the reader has no password facility.
    bool readerProtected();

    // The password command, the pause, the drain and flush, and the
    // protection read back (10 characters at 100 ms each).
    ProtectionRead changePassword(const QByteArray& current, const QByteArray& next);
    // The clock query and its reply (20 characters at 100 ms each), taken
    // from what comes after the query; reported as the reader's clock.
    QByteArray readClock();
    // The clock set command from a PC clock text "MM/DD/YYYY  hh:mm:ss",
    // then the drain and flush.
    void setClock(const QByteArray& pcClockText);
    // The clear command, then the drain and flush.
    void clearRecords();
    // The upload start command; nothing is read or drained after it.
    void startUpload();
    // Asks for one record after another until the end marker or a failure.
    RecordsRead readRecords(RecordSink& sink);
    // After a clear: the upload start and one record request answered by the
    // end marker. False when a record came instead or nothing came.
    bool holdsNoRecords();

    const QByteArray& lastReply() const { return replystr; }
    const QByteArray& identification() const { return m_identification; }
    const QByteArray& readerType() const { return readertype; }

    // The last reply, for steps written elsewhere on the same opening.
    QByteArray replystr;

private:
    serial::ReaderLink& m_link;
    Events& m_events;
    std::function<int()> m_pcYear;
    QByteArray readertype;
    QByteArray m_identification;
    QString m_device; // as given, while the port is open
    QString m_openFailure;
    bool m_goOn = false;
};

} // namespace ops
