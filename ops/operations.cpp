#include "operations.h"

#include "messages.h"
#include "open_failure.h"
#include "reader_checks.h"
#include "reader_link.h"
#include "replies.h"

#include <QThread>

namespace ops {

Operations::Operations(serial::ReaderLink& link, Events& events, std::function<int()> pcYear)
    : m_link(link), m_events(events), m_pcYear(std::move(pcYear)) {}

Result Operations::run(const std::function<Result()>& body) {
    struct CloseOnExit {
        serial::ReaderLink& link;
        ~CloseOnExit() { link.close(); }
    } closeOnExit{m_link};
    try {
        return body();
    } catch (const serial::LinkAborted&) {
        // Nothing more is said or sent; the port closes on the way out.
        return {Status::Cancelled, {}};
    }
}

void Operations::tell(const char* text) {
    m_events.message(QString::fromLatin1(text), {});
}

Result Operations::fail(Status status, const char* text, const QString& detail) {
    m_events.message(QString::fromLatin1(text), detail);
    return {status, detail};
}

bool Operations::portChosen(const Port& port) {
    if (port)
        return true;
    tell(messages::selectPort);
    return false;
}

QString Operations::deviceDetail() const {
    const QString opened = m_link.openedPath();
    if (opened.isEmpty() || opened == m_device)
        return QString::fromLatin1(messages::deviceLine).arg(m_device);
    return QString::fromLatin1(messages::deviceLine)
        .arg(QStringLiteral("%1 (%2)").arg(m_device, opened));
}

Result Operations::opencomm(const Port& port) {
    m_device = *port;
    if (m_link.open(*port))
        return {};
    return fail(Status::CannotOpen, messages::cannotOpenPort,
                ports::openFailureDetail(*port, m_link.openedPath(), m_link.openError(),
                                         m_link.openErrorCode(), m_link.heldLock()));
}

void Operations::send(const QByteArray& frame) {
    if (m_events.cancelRequested())
        m_link.abort();
    m_link.send(frame);
}

void Operations::sleepMs(int ms) {
    QThread::msleep(static_cast<unsigned long>(ms));
}

bool Operations::reader_connected() {
    if (m_events.cancelRequested())
        m_link.abort();
    const bool answered = protocol::readerConnected(m_link, replystr, readertype);
    m_events.passwordFacility(protocol::hasPasswordFacility(readertype));
    return answered;
}

bool Operations::reader_protected() {
    if (m_events.cancelRequested())
        m_link.abort();
    return protocol::readerProtected(m_link, replystr, readertype);
}

void Operations::showProtectionStatus() {
    m_events.protectionStatus(protocol::isProtected(replystr));
}

Result Operations::openReader(const Port& port, Protection protection) {
    if (Result opened = opencomm(port); !opened.ok())
        return opened;
    if (!reader_connected()) {
        // Said while the port is still open; it closes once the message is seen.
        const Result failed = fail(Status::NotConnected, messages::notConnected, deviceDetail());
        m_link.close();
        return failed;
    }
    if (protection == Protection::Refuse && reader_protected()) {
        m_link.close();
        return fail(Status::Protected, messages::passwordProtected, deviceDetail());
    }
    return {};
}

// A success message only when the commands really went out: a line that went
// away on the way must not be reported as a reader set or cleared.
Result Operations::sentOr(const char* success) {
    if (m_link.lineLost())
        return fail(Status::CommError, messages::commError, deviceDetail());
    tell(success);
    return {};
}

} // namespace ops
