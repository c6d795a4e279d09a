#pragma once

// collect --report: the run's JSON report kept in a file that always holds
// one whole report, the last: written beside it, synced, then renamed over it.

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace cli {

// Why the report can never be written at path (a device, a named pipe or a
// folder there, a folder missing or not writable), as a message; empty when
// it can. Checked before any reader is contacted, as the folder is.
QString reportFileProblem(const QString& path);

// Why path could not be given these bytes (the file's name and the
// system's reason, as a message); empty when it was. What was there before
// stays whole on failure, and so does any of ownFiles (the files the run
// made), which the report never replaces, whatever leads there by now.
QString writeReportFile(const QString& path, const QByteArray& bytes,
                        const QStringList& ownFiles = {});

// The same for any file kept whole (records --to): noun names it in the
// message ("The export").
QString wholeFileProblem(const QString& noun, const QString& path);
QString writeWholeFile(const QString& noun, const QString& path, const QByteArray& bytes,
                       const QStringList& ownFiles = {});

} // namespace cli
