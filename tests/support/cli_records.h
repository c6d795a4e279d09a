#pragma once

// Records for a simulated reader, replies it is made to give, and the files
// the command line's uploads leave: what the cli suites share.

#include "record_format.h"
#include "sim_reader.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <string>
#include <vector>

// The reader answers with exactly `bytes` (no CR added), or not at all.
inline sim::Fault replyWith(const std::string& bytes, bool answers) {
    sim::Fault f;
    f.replace = bytes;
    f.noAnswer = !answers;
    return f;
}

inline std::vector<std::string> sampleRecords(int count) {
    std::vector<std::string> records;
    for (int i = 1; i <= count; ++i)
        records.push_back("REC" + std::to_string(i));
    return records;
}

inline QByteArray linesOf(const std::vector<std::string>& records) {
    QByteArray bytes;
    for (const std::string& r : records)
        bytes += files::recordLine(QByteArray::fromStdString(r));
    return bytes;
}

inline QByteArray fileBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

inline bool writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}
