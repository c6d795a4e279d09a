#pragma once

// The utility's only window, a front end of the operations behind its
// buttons. Each operation runs to its end inside its click handler; while it
// waits for the reader the window keeps handling events.

#include "controls.h"
#include "operations.h"
#include "operator_dialogs.h"
#include "port_choices.h"
#include "port_menu.h"
#include "upload_folder.h"
#include "window_events.h"

#include <QByteArray>
#include <QDateTime>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <memory>

namespace ui {

using PcClock = std::function<QDateTime()>;

class QUAR_ZT : public QWidget {
    Q_OBJECT
public:
    // ports: the devices behind the two port choices, and where a new choice
    // is remembered. clock: the PC's local time. dialogs and uploadFolder:
    // must outlive the window. backend: the serial line under the
    // operations; without one, this platform's.
    QUAR_ZT(ports::PortChoices ports, PcClock clock, OperatorDialogs& dialogs,
            UploadFolder& uploadFolder, QWidget* parent = nullptr, ops::Backend backend = nullptr);
    ~QUAR_ZT() override;

    const Controls& controls() const { return c; }
    // The operations behind the buttons, to look at (their link).
    const ops::Operations& operations() const { return m_ops; }
    const ports::PortChoices& portChoices() const { return m_ports; }
    PortMenu& portMenu() { return *m_portMenu; }
    const QByteArray& lastReply() const { return m_ops.lastReply(); }
    const QByteArray& readerType() const { return m_ops.readerType(); }
    const QString& uploadFile() const { return uploadfile; }
    // True while an operation owns the port.
    bool busy() const { return m_busy; }

    // Where the operations' link tells every byte (see serial::LinkTrace).
    void traceTo(std::shared_ptr<serial::LinkTrace> trace) { m_ops.setTrace(std::move(trace)); }

    // The click handlers.
    void Command1_Click(); // reader identification
    void Command5_Click(); // password change
    void Command6_Click(); // read date/time
    void Command3_Click(); // set date/time
    void Command2_Click(); // set parameters
    void Command9_Click(); // clear reader data
    void Command8_Click(); // data upload

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    // One operation at a time: a click while another runs starts nothing.
    // A window closed meanwhile ends the program once the operation has
    // unwound.
    void runOperation(const std::function<void()>& body);

    // The device of the chosen port; nothing when neither is chosen.
    ops::Port chosenDevice() const;
    void Timer2_Timer();

    Controls c;
    ports::PortChoices m_ports;
    std::unique_ptr<PortMenu> m_portMenu;
    QTimer Timer2;
    PcClock m_clock;
    OperatorDialogs& m_dialogs;
    UploadFolder& m_uploadFolder;
    WindowEvents m_events;
    ops::Operations m_ops;

    QString uploadfile;
    bool m_busy = false;
    bool m_closing = false;
};

} // namespace ui
