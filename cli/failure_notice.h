#pragma once

// A failed collection told to a person who is not watching: every failure
// as one line on standard error, which cron mails and the journal keeps
// (marked there as an error), and all of them once in the system's log.

#include "output.h"

#include <QStringList>

namespace cli {

class FailureNotice {
public:
    explicit FailureNotice(Output& output);
    // Logs the lines said, if any, in the system's log.
    ~FailureNotice();
    FailureNotice(const FailureNotice&) = delete;
    FailureNotice& operator=(const FailureNotice&) = delete;

    // line: one line, without its end.
    void say(const QString& line);

private:
    Output& m_output;
    bool m_journal;
    QStringList m_lines;
};

} // namespace cli
