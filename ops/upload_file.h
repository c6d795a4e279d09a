#pragma once

// The upload file as the session's record sink, its failures worded as the
// messages give them.

#include "record_file.h"
#include "session.h"
#include "upload_target.h"

namespace ops {

class UploadFile final : public files::RecordFile, public RecordSink {
public:
    using files::RecordFile::RecordFile;

    bool write(const QByteArray& record) override { return writeRecord(record); }
    QString errorString() const { return refusalText(refused(), files::RecordFile::errorString()); }
};

} // namespace ops
