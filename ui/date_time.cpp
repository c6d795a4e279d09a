#include "quar_zt.h"

#include "frames.h"
#include "replies.h"

#include <QLabel>
#include <QPushButton>

namespace ui {

void QUAR_ZT::readdt() {
    if (!portCheck() || !opencomm())
        return;
    comm.send(protocol::clockQuery());
    // Whatever waits now predates the query; the reply is what comes after.
    comm.drain();
    comm.flush();
    comm.getinput(replystr, 20, 100);
    c.Label10->setText(
        QString::fromLatin1(protocol::clockDisplayText(replystr, m_clock().date().year())));
    comm.drain();
    comm.flush();
    closecomm();
}

void QUAR_ZT::Command6_Click() {
    runOperation([this] {
        if (!portCheck() || !openReader(Protection::Ignore))
            return;
        closecomm();
        readdt();
    });
}

void QUAR_ZT::Command3_Click() {
    runOperation([this] {
        if (!portCheck() || !openReader(Protection::Refuse))
            return;
        c.Command6->setEnabled(false);
        c.Command3->setEnabled(false);
        struct Reenable {
            Controls& c;
            ~Reenable() {
                c.Command6->setEnabled(true);
                c.Command3->setEnabled(true);
            }
        } reenable{c};

        // One reading of the label: the fields all come from the same tick.
        const QByteArray pc = c.Label8->text().toLatin1();
        const auto at = [&pc](int position) { return pc.mid(position - 1, 2); };
        comm.send(protocol::clockSetCommand({at(9), at(1), at(4), at(13), at(16), at(19)}));
        comm.drain();
        comm.flush();
        closecomm();
        sleepMs(100);
        readdt();
        sleepMs(100);
    });
}

} // namespace ui
