#pragma once

// The upload's progress on standard error, for a person watching a
// terminal: "Records: 00123  45.6/s  00:12", redrawn in place at most ten
// times a second. Draws nothing when disabled (standard error is no terminal).

#include <QElapsedTimer>

namespace cli {

class ProgressBar {
public:
    explicit ProgressBar(bool enabled) : m_enabled(enabled) {}
    ~ProgressBar() { finish(); }
    ProgressBar(const ProgressBar&) = delete;
    ProgressBar& operator=(const ProgressBar&) = delete;

    void start();
    void update(int records);
    // Draws the last count and ends the line; nothing when nothing was drawn.
    void finish();

private:
    void draw();

    bool m_enabled;
    bool m_running = false;
    int m_records = 0;
    qint64 m_lastDrawMs = -1;
    QElapsedTimer m_clock;
};

} // namespace cli
