/*
 * Opens a trace for appending after refusing links and whatever exists but is no plain file. A
 * name not yet in use passes both checks and is created.
 */
#include "trace_file.h"

#include <QFileInfo>

namespace trace {

std::unique_ptr<QFile> openPrivate(const QString& path, QString& why) {
    // A link or a junction at the name is never followed.
    const QFileInfo info(path);
    if (info.isSymLink() || info.isJunction()) {
        why = QStringLiteral("it is a link; a trace is never written through one");
        return nullptr;
    }
    if (info.exists() && !info.isFile()) {
        why = QStringLiteral("it is not a plain file");
        return nullptr;
    }
    auto file = std::make_unique<QFile>(path);
    // Unbuffered, so a full disk shows in the result of the write itself.
    if (!file->open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered)) {
        why = file->errorString();
        return nullptr;
    }
    file->setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    return file;
}

} // namespace trace
