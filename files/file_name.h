#pragma once

// A collected file's name, made from a template: {reader}, {id}, {port},
// {date} and {time}, each made safe for a file name. The one place that
// knows the placeholders, so that a name checked before the reader is
// contacted is the name made once it has answered.

#include "record_format.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

namespace files {

// What the placeholders stand for.
struct NameFields {
    QString reader; // the reader's label
    QString port;   // the device as given
    // The reader's identification as it came; known only once it answered.
    QByteArray id;
    QDateTime at; // {date} YYYYMMDD, {time} hhmmss
};

// {id} never makes more than this many characters of a name.
inline constexpr int kIdInNameMost = 64;

// "{reader}-{date}-{time}.csv" for CSV, ".txt" for the others.
QString defaultNameTemplate(RecordFormat format);

// The first placeholder in the template that is none of the known ones
// (anything else in braces), or an empty text.
QString unknownPlaceholder(const QString& nameTemplate);
// "{reader}, {id}, {port}, {date} and {time}", for messages.
QString knownPlaceholders();

bool namesId(const QString& nameTemplate);

// The template filled in, in one pass: what a field holds is never read as
// a placeholder.
QString fileNameFrom(const QString& nameTemplate, const NameFields& fields);
// The longest name the template can make for these fields, whatever the
// reader's identification: checked before the reader is contacted.
QString longestFileNameFrom(const QString& nameTemplate, NameFields fields);

// Whether fileName can be the name of a file a run makes from the template
// for these fields, whatever the reader's identification: the name, a next
// free one beside it (name-2.txt, ...), or either followed by a dot and
// more (the records a failure keeps, name.txt.partial, ...). Checked before
// the reader is contacted, so that no other file of the run takes one.
bool mayBeNamedFrom(const QString& fileName, const QString& nameTemplate, const NameFields& fields);

// The identification as {id} puts it in a name: trimmed, with anything but
// printable ASCII and what Linux or Windows takes for no part of a name
// replaced, at most kIdInNameMost characters; a leading or trailing dot
// becomes "_", and a Windows device's name (CON, nul.txt, COM1, ...) takes
// a "_" before it, on every system alike.
QString idInName(const QByteArray& identification);

// A hidden name in folder for the new version of fileName, made there and
// renamed over it (a rename never crosses file systems):
// ".upload.txt.k3j9x2.part", short enough for any name the folder takes.
QString temporaryBeside(const QString& folder, const QString& fileName);

} // namespace files
