#include "operations.h"

#include "frames.h"
#include "messages.h"
#include "reader_link.h"

namespace ops {

namespace {
// Only single-byte ASCII goes on the line as typed; anything else would set
// a password the operator could not type again.
bool isPlainAscii(const QString& text) {
    for (const QChar ch : text) {
        if (ch.unicode() > 0x7F)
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
        return {};
    });
}

} // namespace ops
