#pragma once

// The reader's command frames, each complete with its CR and ready for one
// write. Plain functions of values: nothing here touches the line.

#include <QByteArray>

namespace protocol {

QByteArray identifyCommand();
QByteArray protectionQuery();
QByteArray clockQuery();
QByteArray clearCommand();
QByteArray uploadStartCommand();
QByteArray nextRecordCommand();

// The six fields go out as handed over, two characters each when taken from
// a full clock text; shorter or empty fields are sent as they are.
struct ClockFields {
    QByteArray year, month, day, hour, minute, second;
};
QByteArray clockSetCommand(const ClockFields& f);

// recordLength 4..150 and maxRecords 0..32767; callers check the ranges.
QByteArray formatCommand(int recordLength, bool timeStamping);
QByteArray recordLimitCommand(int maxRecords);

// A password as it goes on the line: padded with spaces or cut to five.
QByteArray passwordField(const QByteArray& typed);
// Both passwords are made into five-character fields before framing.
QByteArray passwordCommand(const QByteArray& current, const QByteArray& next);
// The password command as a trace shows it: both fields "*****", the frame
// as long as the one sent.
QByteArray maskedPasswordCommand();

} // namespace protocol
