#include "progress_bar.h"

#include <QString>
#include <cstdio>

namespace cli {

namespace {
constexpr qint64 kRedrawMs = 100;
}

void ProgressBar::start() {
    if (!m_enabled)
        return;
    m_running = true;
    m_records = 0;
    m_clock.start();
    draw();
}

void ProgressBar::update(int records) {
    if (!m_running)
        return;
    m_records = records;
    if (m_clock.elapsed() - m_lastDrawMs >= kRedrawMs)
        draw();
}

void ProgressBar::finish() {
    if (!m_running)
        return;
    draw();
    std::fputc('\n', stderr);
    m_running = false;
}

void ProgressBar::draw() {
    const qint64 ms = m_clock.elapsed();
    const double rate = ms > 0 ? m_records * 1000.0 / double(ms) : 0.0;
    const qint64 s = ms / 1000;
    const QString line = QStringLiteral("\rRecords: %1  %2/s  %3:%4")
                             .arg(m_records, 5, 10, QLatin1Char('0'))
                             .arg(rate, 5, 'f', 1)
                             .arg(s / 60, 2, 10, QLatin1Char('0'))
                             .arg(s % 60, 2, 10, QLatin1Char('0'));
    std::fputs(qPrintable(line), stderr);
    std::fflush(stderr);
    m_lastDrawMs = ms;
}

} // namespace cli
