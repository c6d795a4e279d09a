#pragma once

// Where an upload file goes, and whether it can go there, found out before
// the reader is contacted.

#include <QString>

namespace ops {

struct UploadTarget {
    QString path;   // as given; messages name it
    QString file;   // what the records replace: the file a link leads to
    QString folder; // where file's new version is made
    bool exists = false;

    // Why the file cannot be written, in the system's words; empty when it can.
    QString refusal;
    // The refusal is the folder's (missing, not writable), not the file's.
    bool folderRefused = false;

    bool ok() const { return refusal.isEmpty(); }
};

// Resolves path and checks, without opening anything there, that a new
// file can be made in its folder and that what is there now is a plain file:
// never a device, a named pipe or a folder.
UploadTarget checkUploadTarget(const QString& path);

// Why no new file can be made in folder (the system's words), or an empty
// text when one can.
QString folderRefusal(const QString& folder);

} // namespace ops
