#include "collect_request.h"

#include "file_ops.h"
#include "messages.h"
#include "upload_target.h"

#include <QFileInfo>

namespace cli {

std::optional<Refusal> outFolderRefusal(const QString& outDir) {
    // Never made here: a share that is not mounted must not turn into a
    // local folder that nobody collects from.
    if (const QFileInfo folder(outDir); !folder.exists() && !folder.isSymLink())
        return Refusal{{ops::Status::FileError},
                       QStringLiteral("The folder %1 does not exist; --out names an existing "
                                      "folder, which is never created")
                           .arg(outDir)};
    if (const QString refusal = ops::folderRefusal(outDir); !refusal.isEmpty())
        return Refusal{
            {ops::Status::FileError},
            QString::fromLatin1(words::messages::uploadFolderRefused).arg(outDir, refusal)};
    return std::nullopt;
}

ops::CollectRequest collectRequest(const Invocation& inv, const ReaderTarget& t,
                                   const QString& file, const std::optional<QByteArray>& password) {
    ops::CollectRequest request;
    request.device = t.device;
    request.file = file;
    request.format = *files::recordFormatNamed(inv.format);
    request.csv.reader = t.label;
    request.csv.port = t.device;
    request.password = password;
    request.clear = inv.clear;
    request.verify = inv.verify;
    request.setClock = inv.setClock;
    return request;
}

} // namespace cli
