#include "failure_notice.h"

#include "system_log.h"

namespace cli {

FailureNotice::FailureNotice(Output& output)
    : m_output(output), m_journal(standardErrorIsJournal()) {}

FailureNotice::~FailureNotice() {
    logFailure(m_lines);
}

void FailureNotice::say(const QString& line) {
    // systemd's level prefix: err, found by `journalctl -p err`.
    m_output.err((m_journal ? QStringLiteral("<3>") : QString()) + line + QLatin1Char('\n'));
    m_lines << line;
}

} // namespace cli
