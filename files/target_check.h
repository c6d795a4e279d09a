#pragma once

// Where an upload file goes, and whether it can go there, found out before
// the reader is contacted.

#include <QString>

namespace files {

// Why a target cannot take the file.
enum class Refusal {
    None,
    Folder,     // the folder is missing or takes no new file; reason says why
    File,       // the name is too long, or what is there cannot be looked at
    NotRegular, // a device, a named pipe or a folder is there: no system words
};

struct Target {
    QString path;   // as given; messages name it
    QString file;   // what the records replace: the file a link leads to
    QString folder; // where file's new version is made
    bool exists = false;

    Refusal refused = Refusal::None;
    QString reason; // the system's words for the refusal, where it has any

    bool ok() const { return refused == Refusal::None; }
};

// Resolves path and checks, without opening anything there, that a new
// file can be made in its folder and that what is there now is a plain file:
// never a device, a named pipe or a folder.
Target checkTarget(const QString& path);

// The same for a file that takes the first free name beside what is at path
// (name.txt, name-2.txt, ...): the name itself is never resolved, so nothing
// goes through a link there, and whatever is at it (a file, a folder, a
// pipe, a link, dangling or not) only makes the name taken.
Target checkFreeName(const QString& path);

} // namespace files
