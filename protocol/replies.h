#pragma once

// What the reader's replies mean. Replies come without their CR. Malformed
// replies are never rejected: they are read for what they hold.

#include <QByteArray>

namespace protocol {

// Character 17 of an identification reply, or empty when it is shorter.
QByteArray readerTypeCode(const QByteArray& identification);
// A reader of type "2" has no password facility.
bool hasPasswordFacility(const QByteArray& typeCode);

// Only the first character counts: "1" is protected; anything else, an
// empty reply or none at all is not.
bool isProtected(const QByteArray& protectionReply);

// The reader keeps two-digit years. Two digits go to the century that puts
// the year nearest the PC's year (within 50 years before or 49 after), so a
// reader set this year never shows as a hundred years ago. A short, empty or
// non-digit year gets "20" in front if it sorts before "20" as text, else "19".
QByteArray widenYear(const QByteArray& twoDigitYear, int pcYear);

// The reader's clock as shown to the operator, "MM/DD/YYYY  hh:mm:ss" for a
// full reply, built from whatever fields a short reply holds.
QByteArray clockDisplayText(const QByteArray& clockReply, int pcYear);

// A clock reply that holds a whole date and time: twelve digits that make a
// real date (the year within its century) and time of day.
bool isWholeClock(const QByteArray& clockReply);

// Exactly "END", nothing before or after, case as written.
bool isEndMarker(const QByteArray& recordReply);

} // namespace protocol
