#pragma once

// Standard output and standard error as the command line writes them: every
// write checked, and a write into a full pipe nobody reads waited on in steps,
// so that a termination signal ends the wait instead of holding the port.

#include <QString>
#include <functional>

namespace cli {

class Output {
public:
    // interrupted: true once a termination signal has come. outClosed:
    // standard output was closed when the program started.
    explicit Output(std::function<bool()> interrupted, bool outClosed = false)
        : m_interrupted(std::move(interrupted)), m_outClosed(outClosed) {}

    // Why nothing reaches a stream that was closed when the program started.
    static QString closedText() { return QStringLiteral("it was closed when the program started"); }

    void out(const QString& text) { write(1, text); }
    void err(const QString& text) { write(2, text); }

    // Why standard output could not take everything; empty when it could.
    QString outFailure() const { return m_outFailure; }
    bool outClosed() const { return m_outClosed; }

private:
    void write(int fd, const QString& text);

    std::function<bool()> m_interrupted;
    bool m_outClosed;
    QString m_outFailure;
    bool m_errFailed = false;
};

} // namespace cli
