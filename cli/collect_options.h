#pragma once

// The options of the commands that collect readers (collect, watch), and
// their rules, read in two parts so that a command's own rules can come
// between them as --help's users have always seen them checked.

#include "command.h"
#include "record_format.h"

#include <QString>
#include <QStringList>
#include <optional>

namespace cli {

struct CollectOptions {
    bool json = false;
    QStringList devices; // every --port, in order
    QStringList readers; // every --reader, in order
    bool all = false;
    QString byIdRoot; // --by-id: where stable names are looked for
    QString outDir;
    QString passwordFile; // the reader's password, the file's first line
    files::RecordFormat format = files::RecordFormat::Window;
    bool clear = false;
    bool verify = true; // with clear: compare the reader with the file first
    bool setClock = false;
    bool skipEmpty = false;
    // --name; without it the format's default (files::defaultNameTemplate)
    std::optional<QString> nameTemplate;
    bool absentOk = false; // an empty cradle is no failure
    QString reportFile;    // --report: the JSON report goes there
    // --into: the record database, as given; empty for none.
    QString into;
    QString site; // --site, else the host's name
};

// --password-file, --format and --by-id.
CollectOptions collectSources(const Arguments& arguments);
// The rest: the readers, the folder, the steps, the names and the report.
void collectTargets(const Arguments& arguments, CollectOptions& options);

} // namespace cli
