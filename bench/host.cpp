#include "host.h"

#include "messages.h"
#include "record_format.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QRadioButton>
#include <QStringList>
#include <algorithm>
#include <cstdlib>

namespace bench {

LineModel unpacedLine(const Settings& settings) {
    using std::chrono::microseconds;
    return {microseconds(0), microseconds(settings.smoke ? 5000 : 1000)};
}

double lineSeconds(const std::vector<sim::LineByte>& trace) {
    constexpr double kByteSeconds = 10.0 / 9600.0;
    return double(trace.size()) * kByteSeconds;
}

std::vector<std::string> sampleRecords(int count, int length) {
    std::vector<std::string> records;
    records.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        std::string r = "ITEM" + std::to_string(100000 + i) + " QTY " + std::to_string(i % 97);
        r.resize(static_cast<std::size_t>(length), '.');
        records.push_back(std::move(r));
    }
    return records;
}

sim::ReaderState readerWith(std::vector<std::string> records) {
    sim::ReaderState s;
    s.records = std::move(records);
    return s;
}

int damagedRecords(const QByteArray& file, const std::vector<std::string>& records) {
    QList<QByteArray> lines = file.split('\n');
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    const auto count = static_cast<qsizetype>(records.size());
    int damaged = static_cast<int>(std::abs(lines.size() - count));
    for (qsizetype i = 0; i < std::min(lines.size(), count); ++i) {
        const auto& record = records[static_cast<std::size_t>(i)];
        if (lines[i] + '\n' != files::recordLine(QByteArray::fromStdString(record)))
            ++damaged;
    }
    return damaged;
}

bool endsInAnsweredRequest(const std::vector<sim::LineByte>& trace) {
    // Backwards: the answer's CR, its other bytes, then the request "l\r".
    auto it = trace.rbegin();
    if (it == trace.rend() || it->fromHost || it->byte != '\r')
        return false;
    while (it != trace.rend() && !it->fromHost)
        ++it;
    std::string request;
    for (; it != trace.rend() && it->fromHost && request.size() < 3; ++it)
        request.insert(request.begin(), static_cast<char>(it->byte));
    return request == "l\r" || request == "\rl\r";
}

Host::Host(const QString& com1Device)
    : m_window(
          ports::PortTable{com1Device, QString()}, [] { return QDateTime::currentDateTime(); },
          m_dialogs, m_uploadFolder) {
    m_window.controls().Option1->setChecked(true);
    // Painted before any click, as it would be long before an operator's:
    // the first paint loads fonts, which is no part of an operation.
    m_window.show();
    QCoreApplication::processEvents();
    m_window.repaint();
    QCoreApplication::processEvents();
}

QStringList Host::messages() const {
    QStringList texts;
    for (const auto& m : m_dialogs.messages())
        texts << m.text;
    return texts;
}

UploadTiming Host::upload() {
    m_dialogs.forgetMessages();
    const auto clicked = Clock::now();
    m_window.Command8_Click();
    const auto& said = m_dialogs.messages();
    if (said.size() != 1 ||
        said.front().text != QString::fromLatin1(words::messages::uploadComplete)) {
        const QString all = messages().join(QStringLiteral(" | "));
        throw UploadFailed("the upload did not complete; the window said: [" + all.toStdString() +
                               "]",
                           all, false);
    }
    return {clicked, said.front().at};
}

QByteArray Host::uploadedBytes() const {
    QFile file(m_dialogs.savePath());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

Rig::Rig(sim::ReaderState state, LineModel line)
    : reader(std::move(state)), host(QString::fromStdString(reader.portName())) {
    reader.setByteTime(line.byteTime);
    reader.setTurnaround(line.turnaround);
}

UploadTiming Rig::upload() {
    UploadTiming t;
    try {
        t = host.upload();
    } catch (const UploadFailed& e) {
        if (host.messages() == QStringList{QString::fromLatin1(words::messages::commError)} &&
            endsInAnsweredRequest(reader.trace()))
            throw UploadFailed(e.what(), e.message, true);
        throw;
    }
    t.damagedRecords = damagedRecords(host.uploadedBytes(), reader.state().records);
    return t;
}

} // namespace bench
