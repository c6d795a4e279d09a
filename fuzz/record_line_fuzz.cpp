// The upload file's record line for any record the reader may send.

#include "fuzz_check.h"
#include "record_format.h"

#include <cstdint>

using fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray record = fuzz::Input(data, size).rest();
    const QByteArray line = files::recordLine(record);

    check(line.endsWith("\r\r\n"), "line ends CR CR LF", line);
    check(line.startsWith(record), "record comes first, unchanged", line);
    const qsizetype body = line.size() - 3;
    if (record.size() % 14 == 0)
        check(body == record.size(), "a whole number of zones gets no spaces", line);
    else
        check(body % 14 == 0 && body - record.size() < 14, "spaces up to the next zone", line);
    for (qsizetype i = record.size(); i < body; ++i)
        check(line[i] == ' ', "padding is spaces", line);
    return 0;
}
