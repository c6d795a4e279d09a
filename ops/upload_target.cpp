#include "upload_target.h"

#include "messages.h"

namespace ops {

QString refusalText(files::Refusal refused, const QString& reason) {
    return refused == files::Refusal::NotRegular ? QString::fromLatin1(messages::notRegularFile)
                                                 : reason;
}

UploadTarget checkUploadTarget(const QString& path) {
    UploadTarget target{files::checkTarget(path), {}, false};
    target.refusal = refusalText(target.refused, target.reason);
    target.folderRefused = target.refused == files::Refusal::Folder;
    return target;
}

} // namespace ops
