/*
 * Opens the device, asks whether the reader is protected, and sets the password only if it is not.
 * result.step moves to Relock before that query, so the catch block can tell a stop during the
 * opening from one during the lock.
 */
#include "relock.h"

#include "opening.h"
#include "reader_link.h"
#include "session.h"

namespace ops {

namespace {
constexpr char kNoPassword[] = "     ";
} // namespace

CollectResult relock(serial::ReaderLink& link, Events& events, const QString& device,
                     const QByteArray& password) {
    Session session(link, events, [] { return QDateTime::currentDateTime(); });
    CollectResult result;
    result.device = device;
    result.passwordGiven = true;
    try {
        const Opened opened =
            openToReader(session, result, device, Looking::Connected, StepNoted::AsItBegins);
        if (!opened.found)
            return result;
        result.identification = opened.found->text;
        if (!opened.ready) {
            session.close();
            return result;
        }
        result.step = Step::Relock;
        // A reader that gives no answer counts as unprotected, so the lock is still tried.
        result.wasProtected = session.readerProtected();
        bool locked = *result.wasProtected;
        if (!locked) {
            // Once begun, the lock goes through whole: a stop waits for it.
            const auto shield = session.shield();
            // The false says the reader was unprotected, so a YES afterwards is proof enough and
            // changePassword skips its unlock-and-lock round.
            locked = session.changePassword(kNoPassword, password, false).taken;
        }
        result.relocked = locked;
        result.relockFailed = !locked;
        result.status = locked ? Status::Done : Status::CommError;
        if (locked)
            result.step = Step::None;
        // A stop that came during the shielded lock is reported now; relocked stays true.
        if (locked && session.stopRequested()) {
            result.status = Status::Cancelled;
            result.step = Step::Relock;
        }
    } catch (const serial::LinkAborted&) {
        result.status = Status::Cancelled;
        result.relockFailed = result.step == Step::Relock;
    }
    session.close();
    return result;
}

} // namespace ops
