#pragma once

// Where a failed collection is told besides standard error: the system's
// own log, which an administrator looks at without a terminal. One file per
// platform.

#include <QStringList>

namespace cli {

// Standard error is the systemd journal's stream (JOURNAL_STREAM names its
// device and inode): a line that starts with "<3>" is logged as an error.
bool standardErrorIsJournal();

// Windows: one error entry in the Application log, source "QUAR ZT", the
// lines its text. Elsewhere nothing. Never fails the run, and gives up
// rather than hold the exit for long.
void logFailure(const QStringList& lines);

} // namespace cli
