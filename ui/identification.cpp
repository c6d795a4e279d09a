#include "quar_zt.h"

#include "frames.h"
#include "replies.h"

#include <QLineEdit>

namespace ui {

void QUAR_ZT::Command1_Click() {
    runOperation([this] {
        c.Text1->clear();
        if (!portCheck() || !openReader(Protection::Ignore))
            return;
        comm.flush();
        comm.drain();
        comm.send(protocol::identifyCommand());
        const bool ok = comm.getinput(replystr, 50, 250);
        // A reply cut short after its third character is still shown.
        if (ok || replystr.size() > 2) {
            c.Text1->setText(QString::fromLatin1(replystr));
            setPasswordControls(protocol::readerTypeCode(replystr));
            comm.flush();
            comm.drain();
            comm.send(protocol::protectionQuery());
            comm.getinput(replystr, 5, 100);
            showProtectionStatus();
            comm.drain();
            comm.flush();
        } else {
            commerror();
        }
        closecomm();
    });
}

} // namespace ui
