#include "operations.h"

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
        if (request.needsFacility && !protocol::hasPasswordFacility(m_session.readerType())) {
            m_session.close();
            return fail(Status::InvalidInput, messages::noPasswordFacility,
                        m_session.deviceDetail());
        }
        const ProtectionRead read =
            m_session.changePassword(request.current.toLatin1(), request.next.toLatin1());
        m_session.close();
        Result done;
        if (read.answered)
            done.isProtected = read.isProtected;
        return done;
    });
}

} // namespace ops
