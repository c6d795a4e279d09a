#include "upload_target.h"

#include <QString>

namespace ops {

// The system has no words for a file of the wrong kind; these stand in.
QString refusalText(files::Refusal refused, const QString& reason) {
    return refused == files::Refusal::NotRegular ? QStringLiteral("not a regular file") : reason;
}

UploadTarget checkUploadTarget(const QString& path) {
    UploadTarget target{files::checkTarget(path), {}, false};
    target.refusal = refusalText(target.refused, target.reason);
    target.folderRefused = target.refused == files::Refusal::Folder;
    return target;
}

} // namespace ops
