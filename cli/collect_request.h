#pragma once

// What collect and watch ask of ops::collect for one reader, built in one
// place so that a reader docked under watch is collected exactly as a
// collect would collect it.

#include "collection.h"
#include "exit_codes.h"
#include "options.h"
#include "reader_targets.h"

#include <QByteArray>
#include <QString>
#include <optional>

namespace cli {

struct Refusal {
    Ending ending;
    QString message;
};

// Why the files cannot go into outDir (an absolute path): checked before
// any port is opened. Nothing when they can.
std::optional<Refusal> outFolderRefusal(const QString& outDir);

// file: the path the records go to; password: the reader's, from
// --password-file.
ops::CollectRequest collectRequest(const Invocation& invocation, const ReaderTarget& target,
                                   const QString& file, const std::optional<QByteArray>& password);

} // namespace cli
