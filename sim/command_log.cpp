/*
 * Drains the readers' recordings into a text file and adds up each line's traffic. follow() comes
 * first, since take() does nothing without readers; one index ties together a reader, its printed
 * name and its totals. A timer set up by keepTracesShort() repeats take(), and the destructor
 * calls it a last time before writing the totals.
 */
#include "command_log.h"

namespace simtool {

namespace {
// Doubling the backslash keeps escapes distinct from sent text: a NUL followed by $ prints as
// \x00$, while a typed \x00 prints as \\x00.
QByteArray printable(const std::string& frame) {
    QByteArray out;
    for (const unsigned char ch : frame) {
        if (ch == '\r')
            out += "\\r";
        else if (ch == '\\')
            out += "\\\\";
        else if (ch < 0x20 || ch > 0x7e)
            out += "\\x" + QByteArray::number(ch, 16).rightJustified(2, '0');
        else
            out += char(ch);
    }
    return out;
}
} // namespace

CommandLog::CommandLog(const QString& file) : m_file(file) {
    // Appending keeps what the file already holds, and unbuffered writes let another process read
    // each command promptly.
    m_file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered);
}

void CommandLog::follow(const std::vector<std::unique_ptr<sim::SimReader>>& readers,
                        const QStringList& devices) {
    m_readers = &readers;
    m_devices = devices;
    // One entry per reader at this moment; the vector must not grow afterwards, because take()
    // indexes the totals by reader position.
    m_use.assign(readers.size(), LineUse{});
}

CommandLog::~CommandLog() {
    take();
    const auto ms = [this](sim::Clock::time_point t) {
        return std::chrono::duration_cast<std::chrono::milliseconds>(t - m_start).count();
    };
    for (size_t i = 0; i < m_use.size(); ++i) {
        const LineUse& u = m_use[i];
        // A line without traffic gets no summary; this also guards the times read below, as first
        // and last are set together.
        if (!u.first)
            continue;
        m_file.write(
            QStringLiteral("line %1 first_ms=%2 last_ms=%3 host_bytes=%4 reader_bytes=%5\n")
                .arg(m_devices.value(int(i)))
                .arg(ms(*u.first))
                .arg(ms(*u.last))
                .arg(u.hostBytes)
                .arg(u.readerBytes)
                .toUtf8());
    }
}

void CommandLog::take() {
    if (!m_file.isOpen() || !m_readers)
        return;
    for (size_t i = 0; i < m_readers->size(); ++i) {
        const sim::SimReader::Recorded taken = (*m_readers)[i]->takeRecorded();
        LineUse& u = m_use[i];
        for (const sim::LineByte& b : taken.trace) {
            // Compared in both directions, so the trace need not be in time order.
            if (!u.first || b.at < *u.first)
                u.first = b.at;
            if (!u.last || b.at > *u.last)
                u.last = b.at;
            (b.fromHost ? u.hostBytes : u.readerBytes) += 1;
        }
        QByteArray lines;
        for (const std::string& frame : taken.commands)
            lines += m_devices.value(int(i)).toUtf8() + ' ' + printable(frame) + '\n';
        if (!lines.isEmpty())
            m_file.write(lines);
    }
}

void keepTracesShort(QTimer& timer, const std::vector<std::unique_ptr<sim::SimReader>>& readers,
                     std::optional<CommandLog>& log) {
    // The log is looked up at each tick, but the interval is chosen once, below, from whether it
    // exists at that moment.
    QObject::connect(&timer, &QTimer::timeout, [&readers, &log] {
        if (log) {
            log->take();
            return;
        }
        for (const auto& reader : readers)
            reader->clearTrace();
    });
    timer.start(log ? std::chrono::milliseconds(50) : std::chrono::milliseconds(60000));
}

} // namespace simtool
