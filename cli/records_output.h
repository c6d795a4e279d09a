#pragma once

// How `records` writes records and collections as bytes: every record's
// bytes kept exactly, whatever they hold (docs/COMMAND_LINE.md, "The
// record store").
//
// - lines: the record and LF, nothing else; a record holding LF, CR or NUL
//   cannot be told from its neighbours that way and is refused.
// - csv: RFC 4180, a header row, every field quoted, CRLF after each row;
//   the record's bytes (and the identification's) kept as they are.
// - json: one object per line (JSON Lines); "record" is the record as text
//   when its bytes are UTF-8 and null otherwise, "recordBase64" its exact
//   bytes always.

#include "record_export.h"

#include <QByteArray>
#include <QList>
#include <QString>

namespace cli {

enum class RecordsFormat { Lines, Csv, Json };

struct Formatted {
    QByteArray bytes;
    QString refusal; // why the format cannot carry these records
};

Formatted formatRecords(const QList<store::ExportedRecord>& records, RecordsFormat format);
QByteArray formatCollections(const QList<store::CollectionRow>& rows, RecordsFormat format);

} // namespace cli
