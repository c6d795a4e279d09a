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
        m_link.flush();
        m_link.drain();
        send(protocol::identifyCommand());
        const bool ok = m_link.getinput(replystr, 50, 250);
        // A reply cut short after its third character is still shown.
        if (!ok && replystr.size() <= 2) {
            const Result failed = fail(Status::CommError, messages::commError, deviceDetail());
            m_link.close();
            return failed;
        }
        m_events.identified(replystr);
        m_events.passwordFacility(
            protocol::hasPasswordFacility(protocol::readerTypeCode(replystr)));
        m_link.flush();
        m_link.drain();
        send(protocol::protectionQuery());
        m_link.getinput(replystr, 5, 100);
        showProtectionStatus();
        Result done;
        done.isProtected = protocol::isProtected(replystr);
        m_link.drain();
        m_link.flush();
        m_link.close();
        return done;
    });
}

} // namespace ops
