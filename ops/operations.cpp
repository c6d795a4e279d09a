#include "operations.h"

#include "messages.h"
#include "reader_link.h"

namespace ops {

Operations::Operations(serial::ReaderLink& link, Events& events, std::function<int()> pcYear)
    : m_events(events), m_session(link, events, std::move(pcYear)) {}

Result Operations::run(const std::function<Result()>& body) {
    struct CloseOnExit {
        Session& session;
        ~CloseOnExit() { session.close(); }
    } closeOnExit{m_session};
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

Result Operations::opencomm(const Port& port) {
    if (m_session.open(*port))
        return {};
    return fail(Status::CannotOpen, messages::cannotOpenPort, m_session.openFailureDetail());
}

Result Operations::openReader(const Port& port, Protection protection) {
    if (Result opened = opencomm(port); !opened.ok())
        return opened;
    if (!m_session.readerConnected()) {
        // Said while the port is still open; it closes once the message is seen.
        const Result failed =
            fail(Status::NotConnected, messages::notConnected, m_session.deviceDetail());
        m_session.close();
        return failed;
    }
    if (protection == Protection::Refuse && m_session.readerProtected()) {
        m_session.close();
        return fail(Status::Protected, messages::passwordProtected, m_session.deviceDetail());
    }
    return {};
}

// A success message only when the commands really went out: a line that went
// away on the way must not be reported as a reader set or cleared.
Result Operations::sentOr(const char* success) {
    if (m_session.link().lineLost())
        return fail(Status::CommError, messages::commError, m_session.deviceDetail());
    tell(success);
    return {};
}

} // namespace ops
