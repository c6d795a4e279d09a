#include "reader_checks.h"

#include "frames.h"
#include "reader_link.h"
#include "replies.h"

namespace protocol {

bool readerConnected(serial::ReaderLink& link, QByteArray& replystr, QByteArray& readertype) {
    link.flush();
    link.drain();
    link.send(identifyCommand());
    const bool answered = link.getinput(replystr, 100, 100);
    link.drain();
    link.flush();
    readertype = readerTypeCode(replystr);
    return answered;
}

bool readerProtected(serial::ReaderLink& link, QByteArray& replystr, const QByteArray& readertype) {
    // Only the exact code "2" skips the query: an empty or odd code is asked,
    // since asking a reader that cannot be protected costs nothing.
    if (!hasPasswordFacility(readertype))
        return false;
    link.flush();
    link.drain();
    link.send(protectionQuery());
    link.getinput(replystr, 5, 100);
    const bool result = isProtected(replystr);
    link.drain();
    link.flush();
    return result;
}

} // namespace protocol
