#include "operations.h"

#include "frames.h"
#include "messages.h"
#include "reader_link.h"
#include "replies.h"

namespace ops {

Result Operations::identify(const Port& port) {
    return run([&]() -> Result {
        m_events.identificationStarted();
        if (!portChosen(port))
            return {Status::NoPort, {}};
        if (Result opened = openReader(port, Protection::Ignore); !opened.ok())
            return opened;
        serial::ReaderLink& link = m_session.link();
        QByteArray& replystr = m_session.replystr;
        link.flush();
        link.drain();
        m_session.send(protocol::identifyCommand());
        const bool ok = link.getinput(replystr, 50, 250);
        // A reply cut short after its third character is still shown.
        if (!ok && replystr.size() <= 2) {
            const Result failed =
                fail(Status::CommError, messages::commError, m_session.deviceDetail());
            m_session.close();
            return failed;
        }
        m_events.identified(replystr);
        m_events.passwordFacility(
            protocol::hasPasswordFacility(protocol::readerTypeCode(replystr)));
        link.flush();
        link.drain();
        m_session.send(protocol::protectionQuery());
        link.getinput(replystr, 5, 100);
        m_events.protectionStatus(protocol::isProtected(replystr));
        Result done;
        done.isProtected = protocol::isProtected(replystr);
        link.drain();
        link.flush();
        m_session.close();
        return done;
    });
}

} // namespace ops
