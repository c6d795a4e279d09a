#include "frames.h"

namespace protocol {

namespace {
constexpr char CR = '\r';

QByteArray frame(QByteArray body) {
    body.append(CR);
    return body;
}

QByteArray digits(int value, int width) {
    return QByteArray::number(value).rightJustified(width, '0', true);
}
} // namespace

QByteArray identifyCommand() {
    return frame("V");
}
QByteArray protectionQuery() {
    return frame("p");
}
QByteArray clockQuery() {
    return frame("t");
}
QByteArray clearCommand() {
    return frame("cl");
}
QByteArray uploadStartCommand() {
    return frame("lr");
}
QByteArray nextRecordCommand() {
    return frame("l");
}

QByteArray clockSetCommand(const ClockFields& f) {
    return frame("+" + f.year + f.month + f.day + f.hour + f.minute + f.second + "1");
}

QByteArray formatCommand(int recordLength, bool timeStamping) {
    return frame("\\" + digits(recordLength, 3) + (timeStamping ? "1" : "0"));
}

QByteArray recordLimitCommand(int maxRecords) {
    return frame("r" + digits(maxRecords, 5));
}

QByteArray passwordField(const QByteArray& typed) {
    return (typed + "     ").left(5);
}

QByteArray passwordCommand(const QByteArray& current, const QByteArray& next) {
    QByteArray body(1, '\0');
    body += '$' + passwordField(current) + passwordField(next);
    return frame(body);
}

QByteArray maskedPasswordCommand() {
    return passwordCommand("*****", "*****");
}

} // namespace protocol
