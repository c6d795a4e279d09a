// The click handlers: each hands the window's values to the operation behind
// its button.

#include "quar_zt.h"

#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>

namespace ui {

void QUAR_ZT::Command1_Click() {
    runOperation([this] { m_ops.identify(chosenDevice()); });
}

void QUAR_ZT::Command5_Click() {
    runOperation([this] {
        ops::PasswordRequest request{chosenDevice(), c.Text15->text(), c.Text16->text()};
        // Typed unseen: a slip would lock the reader with a password nobody
        // knows, so a new one is typed twice before anything is sent.
        request.nextAgain = [this] { return m_dialogs.newPasswordAgain(this); };
        m_ops.changePassword(request);
    });
}

void QUAR_ZT::Command6_Click() {
    runOperation([this] { m_ops.readClock(chosenDevice()); });
}

void QUAR_ZT::Command3_Click() {
    runOperation([this] {
        // The clock label as the clock timer wrote it last, read at the send.
        m_ops.setClock({chosenDevice(), [this] { return c.Label8->text().toLatin1(); }});
    });
}

void QUAR_ZT::Command2_Click() {
    runOperation([this] {
        m_ops.setParameters(
            {chosenDevice(), c.Text2->text(), c.Option3->isChecked(), c.Text3->text()});
    });
}

void QUAR_ZT::Command9_Click() {
    runOperation([this] { m_ops.clear(chosenDevice()); });
}

void QUAR_ZT::Command8_Click() {
    runOperation([this] {
        const ops::Port port = chosenDevice();
        if (!m_ops.portChosen(port))
            return;
        // The folder is checked before the reader is contacted.
        const std::optional<QString> chosen = chooseUploadFile(m_dialogs, this, m_uploadFolder);
        if (!chosen)
            return;
        uploadfile = *chosen;
        m_ops.upload({port, uploadfile});
    });
}

} // namespace ui
