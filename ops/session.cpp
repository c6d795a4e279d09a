#include "session.h"

#include "frames.h"
#include "reader_link.h"
#include "replies.h"

#include <QThread>

namespace ops {

namespace {
// The count is a signed 16-bit value, as on the reader.
constexpr qint16 kMostRecords = 32767;
constexpr int kMostCharacters = 500;
} // namespace

Session::Session(serial::ReaderLink& link, Events& events, PcClock now, QTimeZone zone)
    : m_link(link), m_events(events), m_now(std::move(now)), m_zone(std::move(zone)) {}

bool Session::open(const QString& device) {
    m_device = device;
    return m_link.open(device);
}

const serial::OpenFailure& Session::openFailure() const {
    return m_link.openFailure();
}

void Session::close() {
    m_link.close();
}

bool Session::isOpen() const {
    return m_link.isOpen();
}

QString Session::opened() const {
    return m_link.openedPath();
}

bool Session::stopRequested() const {
    return m_link.aborted();
}

bool Session::lineLost() const {
    return m_link.lineLost();
}

serial::ReaderLink::Shield Session::shield() {
    return serial::ReaderLink::Shield(m_link);
}

void Session::send(const QByteArray& frame, const QByteArray& shown) {
    m_link.send(frame, shown);
}

void Session::emptyReceiveSide() {
    m_link.drain();
    m_link.flush();
}

void Session::flushThenDrain() {
    m_link.flush();
    m_link.drain();
}

void Session::sleepMs(int ms) {
    QThread::msleep(static_cast<unsigned long>(ms));
}

Identification Session::readerConnected() {
    flushThenDrain();
    send(protocol::identifyCommand());
    Identification found;
    found.answered = m_link.getinput(m_reply, 100, 100);
    // What waits once the reply timed out is the rest of a late answer.
    const bool straggling = m_link.drain() > 0;
    m_link.flush();
    found.heard = !m_reply.isEmpty() || straggling;
    found.text = m_reply;
    found.typeCode = m_readerType = protocol::readerTypeCode(m_reply);
    found.passwordFacility = protocol::hasPasswordFacility(found.typeCode);
    m_events.passwordFacility(found.passwordFacility);
    return found;
}

Identification Session::readerInCradle() {
    // Well past any reader's turnaround, and paid only where nothing came.
    constexpr int kLateAnswerMs = 500;
    Identification found = readerConnected();
    if (found.answered || found.heard)
        return found;
    QByteArray late;
    found.heard = m_link.getinput(late, 1, kLateAnswerMs) || !late.isEmpty();
    emptyReceiveSide();
    return found;
}

bool Session::readerProtected() {
    // Only the exact code "2" skips the query: an empty or odd code is asked,
    // since asking a reader that cannot be protected costs nothing.
    if (!protocol::hasPasswordFacility(m_readerType))
        return false;
    flushThenDrain();
    return protectionReply(5, Shown::Nowhere).value_or(false);
}

Identification Session::identify() {
    flushThenDrain();
    send(protocol::identifyCommand());
    const bool ok = m_link.getinput(m_reply, 50, 250);
    Identification found;
    // A reply cut short after its third character is still shown.
    found.answered = ok || m_reply.size() > 2;
    found.heard = !m_reply.isEmpty();
    found.text = m_reply;
    found.typeCode = protocol::readerTypeCode(m_reply);
    found.passwordFacility = protocol::hasPasswordFacility(found.typeCode);
    if (found.answered) {
        m_events.identified(found);
        m_events.passwordFacility(found.passwordFacility);
    }
    return found;
}

Protection Session::queryProtectionShown() {
    flushThenDrain();
    return protectionReply(5, Shown::ToFrontEnd);
}

Protection Session::queryProtectionQuiet() {
    flushThenDrain();
    return protectionReply(5, Shown::Nowhere);
}

Protection Session::protectionReply(int characters, Shown shown) {
    send(protocol::protectionQuery());
    m_link.getinput(m_reply, characters, 100);
    const Protection found =
        m_reply.isEmpty() ? Protection() : Protection(protocol::isProtected(m_reply));
    // The window shows NO for a reader that said nothing; the fact says so.
    if (shown == Shown::ToFrontEnd)
        m_events.protectionStatus(found.value_or(false));
    emptyReceiveSide();
    return found;
}

Protection Session::passwordExchange(const QByteArray& current, const QByteArray& next,
                                     bool typed) {
    // Passwords never reach a trace.
    send(protocol::passwordCommand(current, next), protocol::maskedPasswordCommand());
    if (typed)
        m_events.passwordSent();
    sleepMs(100);
    emptyReceiveSide();
    return protectionReply(10, Shown::Nowhere);
}

PasswordChange Session::changePassword(const QByteArray& current, const QByteArray& next,
                                       Protection before) {
    // A blank password is none: the reader is then unprotected.
    const bool removal = protocol::passwordField(next) == protocol::passwordField({});
    PasswordChange change;
    change.protection = passwordExchange(current, next, true);
    const bool wasUnprotected = before.has_value() && !*before;
    if (change.protection == true && !removal && !wasUnprotected) {
        prove(change, next);
    } else if (change.protection) {
        // Every reader reads YES after a new password, taken or not; only
        // one that was protected reads YES after a removal it did not take.
        const bool consistent =
            removal ? !(*change.protection && wasUnprotected) : *change.protection;
        change.taken = consistent && *change.protection == !removal;
        change.kept = consistent && !change.taken;
        change.unknown = !consistent;
    }
    m_events.protectionStatus(change.protection.value_or(false));
    return change;
}

void Session::prove(PasswordChange& change, const QByteArray& next) {
    const QByteArray none = protocol::passwordField({});
    // Nothing more goes out after a stop that came before the unlock; once
    // it is on its way, the lock follows it whatever comes.
    if (stopRequested())
        throw serial::LinkAborted{};
    const auto held = shield();
    const Protection unlocked = passwordExchange(next, none, false);
    // Also after a YES or no answer: an unlock that went through all the
    // same is locked again, and a lock without the reader's own password
    // changes nothing on a reader that kept it.
    change.protection = passwordExchange(none, next, false);
    change.leftUnlocked = change.protection != true;
    if (change.leftUnlocked)
        return;
    // Only the reader's own password opens it: a YES to the unlock means it
    // kept the old one; no answer leaves either password possible.
    change.taken = unlocked == false;
    change.kept = unlocked == true;
    change.unknown = !unlocked.has_value();
}

ReaderClock Session::readClock() {
    // Emptied before the query, not after: on a busy PC this thread can
    // lose the processor between the two, and a reader answering meanwhile
    // would have its clock thrown away as a leftover.
    emptyReceiveSide();
    send(protocol::clockQuery());
    m_link.getinput(m_reply, 20, 100);
    const QDateTime pc = m_now();
    const ReaderClock clock = ops::readerClock(m_reply, pc, pc.date().year(), m_zone);
    m_events.readerClock(clock);
    emptyReceiveSide();
    return clock;
}

void Session::setClock(const QByteArray& pc) {
    const auto at = [&pc](int position) { return pc.mid(position - 1, 2); };
    send(protocol::clockSetCommand({at(9), at(1), at(4), at(13), at(16), at(19)}));
    emptyReceiveSide();
}

void Session::setParameters(int recordLength, bool timeStamping, int maxRecords) {
    send(protocol::formatCommand(recordLength, timeStamping));
    sleepMs(100);
    emptyReceiveSide();
    send(protocol::recordLimitCommand(maxRecords));
    emptyReceiveSide();
}

void Session::clearRecords() {
    send(protocol::clearCommand());
    emptyReceiveSide();
}

void Session::startUpload() {
    send(protocol::uploadStartCommand());
}

RecordsRead Session::readRecords(RecordSink& sink) {
    RecordsRead read;
    qint16 count = 0;
    while (true) {
        // Emptied before the request, not after: a reader quicker than this
        // thread (a busy machine) would otherwise lose the head of its
        // answer, and the rest be stored as a damaged record. Leftovers of
        // the previous reply and any answer to the upload start are thrown
        // away all the same.
        emptyReceiveSide();
        send(protocol::nextRecordCommand());
        const bool ok = m_link.getinput(m_reply, kMostCharacters, 250);
        // A reply that fills the limit is whole only if its CR (or silence)
        // comes next; more text would land in the next record.
        if (ok && m_reply.size() == kMostCharacters) {
            QByteArray next;
            if (m_link.getinput(next, 1, 250) && !next.isEmpty()) {
                read.end = RecordsEnd::TooLong;
                return read;
            }
        }
        if (!ok && m_reply.size() < 3) {
            read.end = RecordsEnd::Broken;
            return read;
        }
        if (protocol::isEndMarker(m_reply))
            return read;
        if (!sink.write(m_reply)) {
            read.end = RecordsEnd::SinkFailed;
            return read;
        }
        ++read.records;
        // Only a faulty reader sends more than it can hold; said as such
        // rather than ended as if the upload were whole.
        if (count == kMostRecords) {
            read.end = RecordsEnd::CountLimit;
            return read;
        }
        ++count;
        m_events.uploadProgress(count);
    }
}

bool Session::holdsNoRecords() {
    startUpload();
    emptyReceiveSide();
    send(protocol::nextRecordCommand());
    const bool ok = m_link.getinput(m_reply, kMostCharacters, 250);
    const bool empty = ok && protocol::isEndMarker(m_reply);
    emptyReceiveSide();
    return empty;
}

} // namespace ops
