#include "quar_zt.h"

#include "frames.h"
#include "messages.h"
#include "replies.h"

#include <QLineEdit>

namespace ui {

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

void QUAR_ZT::Command5_Click() {
    runOperation([this] {
        if (!portCheck())
            return;
        if (!isPlainAscii(c.Text15->text()) || !isPlainAscii(c.Text16->text())) {
            tell(QString::fromLatin1(messages::passwordNotAscii));
            return;
        }
        if (!openReader(Protection::Ignore))
            return;
        c.Text15->setText(
            QString::fromLatin1(protocol::passwordField(c.Text15->text().toLatin1())));
        c.Text16->setText(
            QString::fromLatin1(protocol::passwordField(c.Text16->text().toLatin1())));
        comm.send(
            protocol::passwordCommand(c.Text15->text().toLatin1(), c.Text16->text().toLatin1()));
        // Boxes left full would take no more typing, and a later click would
        // send their masked blanks instead of what the operator typed; nor
        // should a password stay on screen.
        c.Text15->clear();
        c.Text16->clear();
        sleepMs(100);
        comm.drain();
        comm.flush();
        comm.send(protocol::protectionQuery());
        comm.getinput(replystr, 10, 100);
        showProtectionStatus();
        comm.drain();
        comm.flush();
        closecomm();
    });
}

} // namespace ui
