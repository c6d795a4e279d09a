#pragma once

// The utility's only window and the operations behind its buttons. Each
// operation runs to its end inside its click handler; while it waits for the
// reader the window keeps handling events.

#include "controls.h"
#include "operator_dialogs.h"
#include "port_table.h"
#include "reader_link.h"
#include "upload_folder.h"

#include <QByteArray>
#include <QDateTime>
#include <QTimer>
#include <QWidget>
#include <functional>

namespace ui {

using PcClock = std::function<QDateTime()>;

class QUAR_ZT : public QWidget {
    Q_OBJECT
public:
    // ports: the devices behind the two port choices. clock: the PC's local
    // time. dialogs and uploadFolder: must outlive the window.
    QUAR_ZT(serial::PortTable ports, PcClock clock, OperatorDialogs& dialogs,
            UploadFolder& uploadFolder, QWidget* parent = nullptr);
    ~QUAR_ZT() override;

    const Controls& controls() const { return c; }
    const serial::ReaderLink& readerLink() const { return comm; }
    const QByteArray& lastReply() const { return replystr; }
    const QByteArray& readerType() const { return readertype; }
    const QString& uploadFile() const { return uploadfile; }
    // True while an operation owns the port.
    bool busy() const { return m_busy; }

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
    // The port is closed on every way out; a window closed meanwhile ends
    // the program once the operation has unwound.
    void runOperation(const std::function<void()>& body);

    // The opening sequence after the port check: opencomm, reader_connected
    // and, for operations that refuse a protected reader, reader_protected,
    // each failure with its message. True when the operation may go on; the
    // port is then open.
    enum class Protection { Ignore, Refuse };
    bool openReader(Protection protection);

    bool portCheck();
    int chosenPort() const;
    bool opencomm();
    void closecomm() { comm.close(); }
    bool reader_connected();
    bool reader_protected();
    void notconnected();
    void protectedbox();
    void commerror();
    void tell(const QString& text);
    void tellSentOr(const char* success);
    void setPasswordControls(const QByteArray& typeCode);
    // Text14 from the protection reply in replystr.
    void showProtectionStatus();
    void sleepMs(int ms);
    void readdt();
    void Timer2_Timer();

    Controls c;
    serial::ReaderLink comm;
    QTimer Timer2;
    PcClock m_clock;
    OperatorDialogs& m_dialogs;
    UploadFolder& m_uploadFolder;

    QByteArray replystr;
    QByteArray readertype;
    QString uploadfile;
    bool m_busy = false;
    bool m_closing = false;
};

} // namespace ui
