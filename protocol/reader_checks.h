#pragma once

// The two questions every operation asks before it reads or changes
// anything: does a reader answer, and is it password-protected. Neither
// check shows anything or opens or closes the port; callers do that.

#include <QByteArray>

namespace serial {
class ReaderLink;
}

namespace protocol {

// reader_connected: identifies the reader on the open port. replystr gets
// the reply and readertype its type code, also after a failed exchange.
// True when the reply ended with a CR (even an empty one) or filled 100
// characters, each within 100 ms of the one before.
bool readerConnected(serial::ReaderLink& link, QByteArray& replystr, QByteArray& readertype);

// reader_protected: asks the protection query unless the reader is of type
// "2", which has no password facility. A reader that does not answer counts
// as unprotected.
bool readerProtected(serial::ReaderLink& link, QByteArray& replystr, const QByteArray& readertype);

} // namespace protocol
