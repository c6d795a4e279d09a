#include "quar_zt.h"

#include "messages.h"
#include "pc_clock.h"
#include "reader_checks.h"
#include "replies.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QThread>

namespace ui {

QUAR_ZT::QUAR_ZT(serial::PortTable ports, PcClock clock, OperatorDialogs& dialogs,
                 UploadFolder& uploadFolder, QWidget* parent)
    : QWidget(parent), comm(std::move(ports)), m_clock(std::move(clock)), m_dialogs(dialogs),
      m_uploadFolder(uploadFolder) {
    c = buildWindow(*this);
    connect(&Timer2, &QTimer::timeout, this, &QUAR_ZT::Timer2_Timer);
    Timer2.start(1000);

    const auto wire = [this](QPushButton* button, void (QUAR_ZT::*handler)()) {
        connect(button, &QPushButton::clicked, this, handler);
    };
    wire(c.Command1, &QUAR_ZT::Command1_Click);
    wire(c.Command5, &QUAR_ZT::Command5_Click);
    wire(c.Command6, &QUAR_ZT::Command6_Click);
    wire(c.Command3, &QUAR_ZT::Command3_Click);
    wire(c.Command2, &QUAR_ZT::Command2_Click);
    wire(c.Command9, &QUAR_ZT::Command9_Click);
    wire(c.Command8, &QUAR_ZT::Command8_Click);
}

QUAR_ZT::~QUAR_ZT() = default;

void QUAR_ZT::Timer2_Timer() {
    c.Label8->setText(pcClockText(m_clock()));
}

void QUAR_ZT::runOperation(const std::function<void()>& body) {
    if (m_busy)
        return;
    m_busy = true;
    struct Finish {
        QUAR_ZT& w;
        ~Finish() {
            w.comm.close();
            w.m_busy = false;
        }
    } finish{*this};
    try {
        body();
    } catch (const serial::LinkAborted&) {
        // The window was closed mid-exchange: nothing more is said or sent.
    }
    if (m_closing)
        QCoreApplication::quit();
}

void QUAR_ZT::closeEvent(QCloseEvent* event) {
    if (m_busy) {
        m_closing = true;
        comm.abort();
    }
    event->accept();
}

void QUAR_ZT::tell(const QString& text) {
    m_dialogs.message(this, text);
}

bool QUAR_ZT::portCheck() {
    if (c.Option1->isChecked() || c.Option2->isChecked())
        return true;
    tell(QString::fromLatin1(messages::selectPort));
    return false;
}

int QUAR_ZT::chosenPort() const {
    int port = 0;
    if (c.Option1->isChecked())
        port = 1;
    if (c.Option2->isChecked())
        port = 2;
    return port;
}

bool QUAR_ZT::opencomm() {
    if (comm.open(chosenPort()))
        return true;
    tell(QString::fromLatin1(messages::cannotOpenPort));
    return false;
}

void QUAR_ZT::setPasswordControls(const QByteArray& typeCode) {
    const bool enabled = protocol::hasPasswordFacility(typeCode);
    c.Text15->setEnabled(enabled);
    c.Text16->setEnabled(enabled);
    c.Command5->setEnabled(enabled);
}

void QUAR_ZT::showProtectionStatus() {
    c.Text14->setText(protocol::isProtected(replystr) ? QStringLiteral("YES")
                                                      : QStringLiteral("NO"));
}

bool QUAR_ZT::reader_connected() {
    const bool answered = protocol::readerConnected(comm, replystr, readertype);
    setPasswordControls(readertype);
    return answered;
}

bool QUAR_ZT::reader_protected() {
    return protocol::readerProtected(comm, replystr, readertype);
}

void QUAR_ZT::notconnected() {
    tell(QString::fromLatin1(messages::notConnected));
}
void QUAR_ZT::protectedbox() {
    tell(QString::fromLatin1(messages::passwordProtected));
}
void QUAR_ZT::commerror() {
    tell(QString::fromLatin1(messages::commError));
}

bool QUAR_ZT::openReader(Protection protection) {
    if (!opencomm())
        return false;
    if (!reader_connected()) {
        // Said while the port is still open; it closes once the box is gone.
        notconnected();
        closecomm();
        return false;
    }
    if (protection == Protection::Refuse && reader_protected()) {
        closecomm();
        protectedbox();
        return false;
    }
    return true;
}

void QUAR_ZT::sleepMs(int ms) {
    QThread::msleep(static_cast<unsigned long>(ms));
}

} // namespace ui
