#include "session.h"

#include "frames.h"
#include "messages.h"
#include "open_failure.h"
#include "reader_checks.h"
#include "reader_link.h"
#include "replies.h"

#include <QThread>

namespace ops {

namespace {
// The count is a signed 16-bit value, as on the reader.
constexpr qint16 kMostRecords = 32767;
constexpr int kMostCharacters = 500;
} // namespace

Session::Session(serial::ReaderLink& link, Events& events, std::function<int()> pcYear)
    : m_link(link), m_events(events), m_pcYear(std::move(pcYear)) {}

bool Session::open(const QString& device) {
    m_device = device;
    m_openFailure.clear();
    if (m_link.open(device))
        return true;
    m_openFailure = ports::openFailureDetail(device, m_link.openedPath(), m_link.openError(),
                                             m_link.openErrorCode(), m_link.heldLock());
    return false;
}

void Session::close() {
    m_link.close();
}

QString Session::deviceDetail() const {
    const QString opened = m_link.openedPath();
    if (opened.isEmpty() || opened == m_device)
        return QString::fromLatin1(messages::deviceLine).arg(m_device);
    return QString::fromLatin1(messages::deviceLine)
        .arg(QStringLiteral("%1 (%2)").arg(m_device, opened));
}

void Session::send(const QByteArray& frame) {
    if (!m_goOn && m_events.cancelRequested())
        m_link.abort();
    m_link.send(frame);
}

void Session::sleepMs(int ms) {
    QThread::msleep(static_cast<unsigned long>(ms));
}

bool Session::readerConnected() {
    if (!m_goOn && m_events.cancelRequested())
        m_link.abort();
    const bool answered = protocol::readerConnected(m_link, replystr, readertype);
    m_identification = replystr;
    m_events.passwordFacility(protocol::hasPasswordFacility(readertype));
    return answered;
}

bool Session::readerProtected() {
    if (!m_goOn && m_events.cancelRequested())
        m_link.abort();
    return protocol::readerProtected(m_link, replystr, readertype);
}

ProtectionRead Session::changePassword(const QByteArray& current, const QByteArray& next) {
    send(protocol::passwordCommand(current, next));
    m_events.passwordSent();
    sleepMs(100);
    m_link.drain();
    m_link.flush();
    send(protocol::protectionQuery());
    m_link.getinput(replystr, 10, 100);
    m_events.protectionStatus(protocol::isProtected(replystr));
    m_link.drain();
    m_link.flush();
    return {!replystr.isEmpty(), protocol::isProtected(replystr)};
}

QByteArray Session::readClock() {
    send(protocol::clockQuery());
    // Whatever waits now predates the query; the reply is what comes after.
    m_link.drain();
    m_link.flush();
    m_link.getinput(replystr, 20, 100);
    m_events.readerClock(protocol::clockDisplayText(replystr, m_pcYear()));
    const QByteArray reply = replystr;
    m_link.drain();
    m_link.flush();
    return reply;
}

void Session::setClock(const QByteArray& pc) {
    const auto at = [&pc](int position) { return pc.mid(position - 1, 2); };
    send(protocol::clockSetCommand({at(9), at(1), at(4), at(13), at(16), at(19)}));
    m_link.drain();
    m_link.flush();
}

void Session::clearRecords() {
    send(protocol::clearCommand());
    m_link.drain();
    m_link.flush();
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
        m_link.drain();
        m_link.flush();
        send(protocol::nextRecordCommand());
        const bool ok = m_link.getinput(replystr, kMostCharacters, 250);
        // A reply that fills the limit is whole only if its CR (or silence)
        // comes next; more text would land in the next record.
        if (ok && replystr.size() == kMostCharacters) {
            QByteArray next;
            if (m_link.getinput(next, 1, 250) && !next.isEmpty()) {
                read.end = RecordsRead::End::TooLong;
                return read;
            }
        }
        if (!ok && replystr.size() < 3) {
            read.end = RecordsRead::End::Broken;
            return read;
        }
        if (protocol::isEndMarker(replystr))
            return read;
        if (!sink.write(replystr)) {
            read.end = RecordsRead::End::SinkFailed;
            return read;
        }
        ++read.records;
        // Only a faulty reader sends more than it can hold; said as such
        // rather than ended as if the upload were whole.
        if (count == kMostRecords) {
            read.end = RecordsRead::End::CountLimit;
            return read;
        }
        ++count;
        m_events.uploadProgress(count);
    }
}

bool Session::holdsNoRecords() {
    startUpload();
    m_link.drain();
    m_link.flush();
    send(protocol::nextRecordCommand());
    const bool ok = m_link.getinput(replystr, kMostCharacters, 250);
    const bool empty = ok && protocol::isEndMarker(replystr);
    m_link.drain();
    m_link.flush();
    return empty;
}

} // namespace ops
