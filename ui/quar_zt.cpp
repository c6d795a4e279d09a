#include "quar_zt.h"

#include "pc_clock.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>

namespace ui {

QUAR_ZT::QUAR_ZT(ports::PortChoices ports, PcClock clock, OperatorDialogs& dialogs,
                 UploadFolder& uploadFolder, QWidget* parent, ops::Backend backend)
    : QWidget(parent), m_ports(std::move(ports)), m_clock(std::move(clock)), m_dialogs(dialogs),
      m_uploadFolder(uploadFolder), m_events(*this, c, dialogs),
      m_ops(
          m_events, [this] { return m_clock(); }, std::move(backend)) {
    c = buildWindow(*this);
    m_portMenu = std::make_unique<PortMenu>(m_ports, c, m_dialogs, [this] { return !m_busy; });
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
    c.Label8->setText(ops::pcClockText(m_clock()));
}

void QUAR_ZT::runOperation(const std::function<void()>& body) {
    if (m_busy)
        return;
    m_busy = true;
    // The operation closes its port on every way out.
    struct Finish {
        QUAR_ZT& w;
        ~Finish() { w.m_busy = false; }
    } finish{*this};
    body();
    if (m_closing)
        QCoreApplication::quit();
}

void QUAR_ZT::closeEvent(QCloseEvent* event) {
    if (m_busy) {
        m_closing = true;
        m_ops.stop();
    }
    event->accept();
}

ops::Port QUAR_ZT::chosenDevice() const {
    int port = 0;
    if (c.Option1->isChecked())
        port = 1;
    if (c.Option2->isChecked())
        port = 2;
    if (port == 0)
        return std::nullopt;
    return m_ports.deviceFor(port);
}

} // namespace ui
