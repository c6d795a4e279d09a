#include "upload_target.h"

#include <QString>

namespace ops {

// The system has no words for a file of the wrong kind; these stand in.
QString refusalText(files::Refusal refused, const QString& reason) {
    return refused == files::Refusal::NotRegular ? QStringLiteral("not a regular file") : reason;
}

namespace {
UploadTarget worded(const files::Target& checked) {
    UploadTarget target{checked, {}, false};
    target.refusal = refusalText(target.refused, target.reason);
    target.folderRefused = target.refused == files::Refusal::Folder;
    return target;
}
} // namespace

UploadTarget checkUploadTarget(const QString& path) {
    return worded(files::checkTarget(path));
}

UploadTarget checkFreeUploadName(const QString& path) {
    return worded(files::checkFreeName(path));
}

} // namespace ops
