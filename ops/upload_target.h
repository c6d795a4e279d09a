#pragma once

// The target check of the upload file, with its refusal worded as the
// messages give it.

#include "file_ops.h"
#include "target_check.h"

#include <QString>

namespace ops {

struct UploadTarget : files::Target {
    // Why the file cannot be written, as messages say it; empty when it can.
    QString refusal;
    // The refusal is the folder's (missing, not writable), not the file's.
    bool folderRefused = false;
};

UploadTarget checkUploadTarget(const QString& path);
// For a file that takes the first free name beside what is at path
// (files::checkFreeName).
UploadTarget checkFreeUploadName(const QString& path);

using files::folderRefusal;

// A refusal as messages give it: the system's reason, or the words for what
// the system has none for.
QString refusalText(files::Refusal refused, const QString& reason);

} // namespace ops
