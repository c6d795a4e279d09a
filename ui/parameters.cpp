#include "quar_zt.h"

#include "frames.h"
#include "messages.h"

#include <QLineEdit>
#include <QRadioButton>
#include <optional>

namespace ui {

namespace {
// A box's whole number: empty means 0; anything but digits (pasted text can
// hold anything) or a value above `largest` is no number at all.
std::optional<int> boxNumber(const QString& text, int largest) {
    int value = 0;
    for (const QChar ch : text) {
        if (ch < QLatin1Char('0') || ch > QLatin1Char('9'))
            return std::nullopt;
        value = value * 10 + (ch.unicode() - '0');
        if (value > largest)
            return std::nullopt;
    }
    return value;
}
} // namespace

// A success message only when the commands really went out: a line that went
// away on the way must not be reported as a reader set or cleared.
void QUAR_ZT::tellSentOr(const char* success) {
    if (comm.lineLost())
        commerror();
    else
        tell(QString::fromLatin1(success));
}

void QUAR_ZT::Command2_Click() {
    runOperation([this] {
        if (!portCheck())
            return;
        const std::optional<int> length = boxNumber(c.Text2->text(), 32767);
        if (!length) {
            tell(QString::fromLatin1(messages::recordLengthRange));
            return;
        }
        const std::optional<int> maxRecords = boxNumber(c.Text3->text(), 32767);
        if (!maxRecords) {
            tell(QString::fromLatin1(messages::maxRecordsRange));
            return;
        }
        if (*length < 4 || *length > 150) {
            tell(QString::fromLatin1(messages::recordLengthRange));
            return;
        }
        if (!m_dialogs.confirm(this, QString::fromLatin1(messages::confirmDelete)))
            return;
        if (!openReader(Protection::Refuse))
            return;
        comm.send(protocol::formatCommand(*length, c.Option3->isChecked()));
        sleepMs(100);
        comm.drain();
        comm.flush();
        comm.send(protocol::recordLimitCommand(*maxRecords));
        comm.drain();
        comm.flush();
        closecomm();
        tellSentOr(messages::parametersSet);
    });
}

void QUAR_ZT::Command9_Click() {
    runOperation([this] {
        if (!portCheck() || !openReader(Protection::Refuse))
            return;
        comm.send(protocol::clearCommand());
        comm.drain();
        comm.flush();
        closecomm();
        tellSentOr(messages::readerCleared);
    });
}

} // namespace ui
