#include "operations.h"

#include "frames.h"
#include "messages.h"
#include "reader_link.h"
#include "replies.h"

namespace ops {

namespace {
// Only printable ASCII goes on the line: anything else could set a password
// the operator cannot type again, and a CR would end the frame early and send
// what follows as a command of its own.
bool isPlainAscii(const QString& text) {
    for (const QChar ch : text) {
        if (ch.unicode() < 0x20 || ch.unicode() > 0x7E)
            return false;
    }
    return true;
}
} // namespace

Result Operations::changePassword(const PasswordRequest& request) {
    return run([&]() -> Result {
        if (!portChosen(request.port))
            return {Status::NoPort, {}};
        if (!isPlainAscii(request.current) || !isPlainAscii(request.next))
            return fail(Status::InvalidInput, messages::passwordNotAscii);
        if (Result opened = openReader(request.port, Protection::Ignore); !opened.ok())
            return opened;
        if (request.needsFacility && !protocol::hasPasswordFacility(readertype)) {
            m_link.close();
            return fail(Status::InvalidInput, messages::noPasswordFacility, deviceDetail());
        }
        send(protocol::passwordCommand(request.current.toLatin1(), request.next.toLatin1()));
        m_events.passwordSent();
        sleepMs(100);
        m_link.drain();
        m_link.flush();
        send(protocol::protectionQuery());
        m_link.getinput(replystr, 10, 100);
        showProtectionStatus();
        m_link.drain();
        m_link.flush();
        m_link.close();
        Result done;
        if (!replystr.isEmpty())
            done.isProtected = protocol::isProtected(replystr);
        return done;
    });
}

} // namespace ops
