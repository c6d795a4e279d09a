// The reply reader on arbitrary bytes from the line. Input: 2 bytes for
// numchars (1..500), 1 byte for the time-out (5..20 ms), then the bytes the
// reader sends, all waiting before the call. One port stays open across
// inputs and is emptied after each.

#include "fuzz_check.h"
#include "pty_line.h"
#include "reader_link.h"

#include <QCoreApplication>
#include <cstdint>
#include <cstdio>

using fuzz::check;
using namespace std::chrono_literals;

namespace {

// More than fits a reply of 500 characters, less than the tty queue holds.
constexpr qsizetype kMaxBytes = 1024;

struct Fixture {
    int argc = 1;
    char name[16] = "getinput_fuzz";
    char* argv[2] = {name, nullptr};
    QCoreApplication app{argc, argv};
    fuzz::PtyLine line;
    serial::ReaderLink link;

    Fixture() {
        if (!link.open(line.slaveName())) {
            std::fprintf(stderr, "cannot open %s: %s\n", qPrintable(line.slaveName()),
                         qPrintable(link.openFailure().reason));
            std::abort();
        }
    }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fixture();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Input in(data, size);
    const int numchars = 1 + static_cast<int>(in.take(2) % 500);
    const int timeoutMs = 5 + static_cast<int>(in.take(1) % 16);
    const QByteArray bytes = in.rest().left(kMaxBytes);

    Fixture& f = fixture();
    f.link.drain();
    f.link.flush();
    check(f.line.waiting() == 0, "the line starts empty");
    if (!f.line.deliver(bytes, 10s)) {
        std::fprintf(stderr, "the pseudo-terminal did not take the bytes\n");
        std::abort();
    }

    QByteArray reply = "stale";
    const bool result = f.link.getinput(reply, numchars, timeoutMs);

    const qsizetype cr = bytes.indexOf('\r');
    const qsizetype upTo = cr < 0 ? bytes.size() : cr;
    check(reply == bytes.left(qMin<qsizetype>(upTo, numchars)),
          "reply is the bytes before the first CR, at most numchars", reply);
    check(result == (cr >= 0 || bytes.size() >= numchars),
          "false only when the bytes ran out before a CR or numchars", reply);
    check(!f.link.timer1().isActive(), "no tick left running", reply);
    check(f.link.isOpen(), "the port stays open", reply);
    return 0;
}
