// Reply interpretation on arbitrary reader bytes and an arbitrary PC year.
// Input: 4 bytes of PC year (little-endian, any int), then the reply.

#include "fuzz_check.h"
#include "replies.h"

#include <cstdint>
#include <string_view>

using fuzz::check;

namespace {

bool twoDigits(const QByteArray& s) {
    return s.size() == 2 && s[0] >= '0' && s[0] <= '9' && s[1] >= '0' && s[1] <= '9';
}

bool allDigits(const QByteArray& s) {
    for (const char ch : s)
        if (ch < '0' || ch > '9')
            return false;
    return true;
}

void checkWidenYear(const QByteArray& year, int pcYear) {
    const QByteArray wide = protocol::widenYear(year, pcYear);
    if (!twoDigits(year)) {
        // char_traits compares as unsigned bytes, as text sorts.
        const std::string_view text(year.constData(), static_cast<std::size_t>(year.size()));
        const QByteArray century = text < "20" ? "20" : "19";
        check(wide == century + year, "odd year gets a century in front", wide);
        return;
    }
    // In 64 bits, so the check itself cannot overflow where the code might.
    // A negative year comes padded on the left ("00-5").
    const qsizetype minus = wide.indexOf('-');
    check(minus < 0 || wide.left(minus).count('0') == minus, "only zeros pad a negative year",
          wide);
    bool ok = false;
    const qint64 n = wide.mid(qMax<qsizetype>(minus, 0)).toLongLong(&ok);
    const qint64 pc = pcYear;
    check(ok && (wide.size() == 4 || !wide.startsWith('0')), "widened year is a number", wide);
    check(n >= pc - 50 && n <= pc + 49, "widened year within 50 before, 49 after", wide);
    check(((n % 100) + 100) % 100 == year.toInt(), "widened year keeps its two digits", wide);
}

void checkClock(const QByteArray& reply, int pcYear) {
    const QByteArray text = protocol::clockDisplayText(reply, pcYear);
    const auto field = [&](qsizetype i) { return reply.mid(i * 2, 2); };
    const QByteArray year = protocol::widenYear(field(0), pcYear);
    check(text.size() == 6 + year.size() + field(1).size() + field(2).size() + field(3).size() +
                             field(4).size() + field(5).size(),
          "clock text is its fields and separators", text);
    if (reply.size() >= 12 && allDigits(reply.left(12)) && pcYear >= 1050 && pcYear <= 9950) {
        check(text.size() == 20, "full clock reply shows 20 characters", text);
        for (const int at : {2, 5})
            check(text[at] == '/', "date separators", text);
        for (const int at : {14, 17})
            check(text[at] == ':', "time separators", text);
        check(text.mid(10, 2) == "  ", "two spaces between date and time", text);
        check(text.left(2) == field(1) && text.mid(3, 2) == field(2), "month and day", text);
        check(text.mid(8, 2) == field(0), "year ends in the reader's digits", text);
        check(text.right(8) == field(3) + ':' + field(4) + ':' + field(5), "time", text);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Input in(data, size);
    const int pcYear = static_cast<std::int32_t>(in.take(4));
    const QByteArray reply = in.rest();

    const QByteArray type = protocol::readerTypeCode(reply);
    check(reply.size() > 16 ? type == reply.mid(16, 1) : type.isEmpty(), "type code is char 17",
          type);
    check(protocol::hasPasswordFacility(type) == (type != "2"), "only type 2 has no password",
          type);
    check(protocol::isProtected(reply) == (!reply.isEmpty() && reply[0] == '1'),
          "protected means a leading 1", reply);
    check(protocol::isEndMarker(reply) == (reply == "END"), "end marker is exactly END", reply);

    checkWidenYear(reply, pcYear);
    checkWidenYear(reply.left(2), pcYear);
    checkClock(reply, pcYear);
    return 0;
}
