/*
 * Derives everything that tells one reader from another from its number and the options alone, so
 * the same command line gives the same identification, records and link names, with serialNumber()
 * shared by the identification and the link so that the two agree.
 */
#include "simulated_readers.h"

#include <cstdio>

namespace simtool {

std::string serialNumber(int reader) {
    char text[16];
    std::snprintf(text, sizeof text, "SIM%04d", reader);
    return text;
}

std::string recordText(int reader, int record, int length) {
    char prefix[32];
    std::snprintf(prefix, sizeof prefix, "R%02d %06d ", reader, record);
    std::string text = prefix;
    const std::size_t start = text.size();
    const auto wanted = static_cast<std::size_t>(length);
    // Letters by column: every record shows the same letter in the same column.
    for (std::size_t i = start; i < wanted; ++i)
        text += static_cast<char>('A' + (i - start) % 26);
    // Cuts only when the prefix is longer than wanted. For reader 1, record 1, the prefix has 11
    // characters: length 5 gives "R01 0", length 40 adds 29 letters, A to Z and then ABC.
    text.resize(wanted);
    return text;
}

sim::ReaderState readerState(int reader, const Options& options) {
    sim::ReaderState s;
    // Character 17 is the type code: 1 has the password facility.
    s.identification = "QUAR ZT SERIES  1 " + serialNumber(reader);
    if (options.password) {
        s.passwordProtected = true;
        s.password = *options.password;
    }
    s.clockOffset = options.clockOffset;
    s.records.reserve(static_cast<std::size_t>(options.records));
    for (int r = 1; r <= options.records; ++r)
        s.records.push_back(recordText(reader, r, options.recordLength));
    return s;
}

QString linkName(int reader) {
    return QStringLiteral("usb-QUAR_ZT_Simulated_Reader_%1-if00-port0")
        .arg(QString::fromStdString(serialNumber(reader)));
}

} // namespace simtool
