// upload FILE: every record into a file, or standard output for "-".

#include "input_lines.h"
#include "option_rules.h"
#include "outcome_words.h"
#include "platform_words.h"
#include "reader_command.h"

#include <QFileInfo>
#include <QJsonValue>

namespace cli {

namespace {
struct Upload {
    QString file;
    files::RecordFormat format;
};

// The same file as standard output, whatever name it was given (/dev/stdout,
// /proc/self/fd/1, the file the shell redirected to): the records then take
// standard output, as with "-", instead of being written over by messages.
bool isStandardOutput(const QString& file) {
    return file == QLatin1String("-") || sameFileAs(file, kStandardOutput);
}

Ending upload(const ReaderContext& c, const Upload& u) {
    const QString& file = u.file;
    c.report.set(QStringLiteral("file"), words::nativePath(file));
    ops::UploadRequest request{c.port, file};
    request.format = u.format;
    request.csv.reader = QFileInfo(c.port.value_or(QString())).fileName();
    request.csv.port = c.port.value_or(QString());
    if (c.events.stdoutTaken()) {
        if (c.output.outClosed())
            return refuse(c, QStringLiteral("the upload file %1 is standard output, which was "
                                            "closed when the program started")
                                 .arg(words::nativePath(file)));
        request.path = QStringLiteral("standard output");
        request.descriptor = kStandardOutput;
    } else if (sameFileAs(file, kStandardError)) {
        return refuse(c, QStringLiteral("the upload file %1 is standard error, which carries "
                                        "the messages")
                             .arg(words::nativePath(file)));
    }
    const ops::Outcome result = c.ops.upload(request);
    c.report.set(QStringLiteral("records"), result.records);
    c.report.set(QStringLiteral("partialFile"),
                 result.file.kept.isEmpty() ? QJsonValue()
                                            : QJsonValue(words::nativePath(result.file.kept)));
    // A stop from outside says nothing of its own; where the records went
    // must still be said.
    if (const QString where = words::said(result).detail;
        result.status == ops::Status::Cancelled && !c.shared.json && !where.isEmpty())
        c.output.err(QStringLiteral("quar-zt-cli: %1\n").arg(where));
    return ended(result);
}

Run parse(const Arguments& arguments) {
    return [u = Upload{arguments.operands().first(), recordFormat(arguments)}](Runtime& r) {
        return runOnReader(r, [&u](const ReaderContext& c) { return upload(c, u); },
                           {isStandardOutput(u.file), true});
    };
}
} // namespace

namespace commands {
extern const Command upload{
    .name = "upload",
    .summary = "upload every record into FILE (- for standard output)",
    .place = 80,
    .options = {"port", "com", "format"},
    .takesFile = true,
    .parse = parse,
    .reportKeys = {"records", "file", "partialFile"},
};
} // namespace commands

} // namespace cli
