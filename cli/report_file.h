#pragma once

// collect --report: the run's JSON report kept in a file that always holds
// one whole report, the last: written beside it, synced, then renamed over it.

#include <QByteArray>
#include <QString>

namespace cli {

// Why path could not be given these bytes (the file's name and the
// system's reason, as a message); empty when it was. What was there before
// stays whole on failure.
QString writeReportFile(const QString& path, const QByteArray& bytes);

} // namespace cli
