#include "replies.h"

#include <QDate>
#include <QTime>

namespace protocol {

QByteArray readerTypeCode(const QByteArray& identification) {
    return identification.mid(16, 1);
}

bool hasPasswordFacility(const QByteArray& typeCode) {
    return typeCode != "2";
}

bool isProtected(const QByteArray& protectionReply) {
    return protectionReply.startsWith('1');
}

QByteArray widenYear(const QByteArray& twoDigitYear, int pcYear) {
    const auto isDigit = [](char ch) { return ch >= '0' && ch <= '9'; };
    if (twoDigitYear.size() == 2 && isDigit(twoDigitYear[0]) && isDigit(twoDigitYear[1])) {
        // 64 bits: no PC year, however odd, can overflow the window's edges.
        const qint64 pc = pcYear;
        // The century's start, rounded down also for years before year 0.
        qint64 year = pc - (pc % 100 + 100) % 100 + twoDigitYear.toInt();
        if (year > pc + 49)
            year -= 100;
        else if (year < pc - 50)
            year += 100;
        return QByteArray::number(year).rightJustified(4, '0');
    }
    return (twoDigitYear < QByteArrayView("20") ? "20" : "19") + twoDigitYear;
}

QByteArray clockDisplayText(const QByteArray& clockReply, int pcYear) {
    const auto field = [&](qsizetype index) { return clockReply.mid(index * 2, 2); };
    return field(1) + '/' + field(2) + '/' + widenYear(field(0), pcYear) + "  " + field(3) + ':' +
           field(4) + ':' + field(5);
}

bool isWholeClock(const QByteArray& clockReply) {
    if (clockReply.size() < 12)
        return false;
    int f[6];
    for (int i = 0; i < 6; ++i) {
        const char hi = clockReply[2 * i];
        const char lo = clockReply[2 * i + 1];
        if (hi < '0' || hi > '9' || lo < '0' || lo > '9')
            return false;
        f[i] = (hi - '0') * 10 + (lo - '0');
    }
    // Any century will do for the date's checks but leap days: 2000 is one.
    return QDate::isValid(2000 + f[0], f[1], f[2]) && QTime::isValid(f[3], f[4], f[5]);
}

bool isEndMarker(const QByteArray& recordReply) {
    return recordReply == "END";
}

} // namespace protocol
