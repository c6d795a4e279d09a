#pragma once

// What the command-line collection suites expect of the simulated readers'
// records and of the files they end up in.

#include "record_format.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <string>
#include <vector>

namespace testfiles {

// Reader `reader`'s records `first` to `first + count - 1`: "R2 1001", ...
inline std::vector<std::string> recordsOf(int reader, int first, int count) {
    std::vector<std::string> records;
    for (int i = first; i < first + count; ++i)
        records.push_back("R" + std::to_string(reader) + " " + std::to_string(1000 + i));
    return records;
}

inline std::vector<std::string> recordsOf(int reader, int count) {
    return recordsOf(reader, 1, count);
}

// The records as the window's format writes them.
inline QByteArray windowLines(const std::vector<std::string>& records) {
    QByteArray bytes;
    for (const std::string& r : records)
        bytes += files::recordLine(QByteArray::fromStdString(r));
    return bytes;
}

inline QByteArray bytesOf(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

} // namespace testfiles
