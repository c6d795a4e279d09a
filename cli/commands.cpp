#include "commands.h"

#include "frames.h"
#include "line_reader.h"
#include "messages.h"
#include "passwords.h"
#include "pc_clock.h"
#include "record_format.h"
#include "replies.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonValue>

namespace cli {

namespace {

// Refused before the reader is contacted: the command line asked for
// something this run cannot do.
Ending refuse(const CommandContext& c, const QString& text) {
    c.report.setMessage(text, {});
    if (!c.invocation.json)
        c.output.err(QStringLiteral("quar-zt-cli: %1\n").arg(text));
    return {ops::Status::Declined, true};
}

Ending ended(const ops::Result& result) {
    return {result.status};
}

QString deviceLine(const CommandContext& c) {
    return QString::fromLatin1(ops::messages::deviceLine).arg(c.port.value_or(QString()));
}

// The operation went through, but what it read back is not what was meant:
// said as the operation's own failures are, naming the device.
Ending failed(const CommandContext& c, ops::Status status, const QString& text) {
    c.events.message(text, deviceLine(c));
    return {status};
}

Ending needsYes(const CommandContext& c) {
    return refuse(c, QStringLiteral("%1 erases all data in the reader; without a terminal to "
                                    "ask on, pass --yes to go ahead")
                         .arg(c.invocation.command));
}

// A clock that is not a whole date and time was not read: the reader did
// not answer, or answered something else. A whole one is also given in ISO
// 8601 with its offset, and compared with the PC clock when it came, under
// `key`: reader minus PC in whole seconds.
Ending checkedClock(const CommandContext& c, const ops::Result& result, const QString& key) {
    if (result.ok() && !protocol::isWholeClock(result.clockReply))
        return failed(c, ops::Status::CommError, QString::fromLatin1(ops::messages::commError));
    if (!result.ok())
        return ended(result);
    const QDateTime reader =
        ops::parseClockText(c.report.value(QStringLiteral("readerClock")).toString());
    QDateTime pc = c.events.readerClockReadAt();
    pc.setTime(QTime(pc.time().hour(), pc.time().minute(), pc.time().second()));
    c.report.set(QStringLiteral("readerClockIso"), files::isoWithOffset(reader));
    c.report.set(key, pc.secsTo(reader));
    return ended(result);
}

Ending readClock(const CommandContext& c) {
    return checkedClock(c, c.ops.readClock(c.port), QStringLiteral("driftSeconds"));
}

Ending setClock(const CommandContext& c) {
    // Read once, at the moment the set command goes out.
    const auto pcClock = [&c] {
        const QDateTime now = QDateTime::currentDateTime();
        const QString text = ops::pcClockText(now);
        c.report.set(QStringLiteral("sent"), text);
        c.report.set(QStringLiteral("sentIso"), files::isoWithOffset(ops::parseClockText(text)));
        return text.toLatin1();
    };
    return checkedClock(c, c.ops.setClock({c.port, pcClock}), QStringLiteral("differenceSeconds"));
}

Ending setParameters(const CommandContext& c) {
    const Invocation& inv = c.invocation;
    const ops::Result result = c.ops.setParameters({c.port, inv.length, inv.stamp, inv.max});
    if (result.status == ops::Status::Declined && c.events.confirmationNeedsYes())
        return needsYes(c);
    return ended(result);
}

Ending clear(const CommandContext& c) {
    if (!c.ops.portChosen(c.port))
        return {ops::Status::NoPort};
    // The core clears without asking; here it is asked, as for params.
    if (!c.events.confirm(QString::fromLatin1(ops::messages::confirmDelete)))
        return c.events.confirmationNeedsYes() ? needsYes(c) : Ending{ops::Status::Declined};
    return ended(c.ops.clear(c.port));
}

Ending changePassword(const CommandContext& c) {
    if (!c.ops.portChosen(c.port))
        return {ops::Status::NoPort};
    const PasswordsRead read = readPasswords(c.invocation, c.terminal);
    if (!read.passwords) {
        if (read.interrupted || c.events.cancelRequested())
            return {ops::Status::Cancelled};
        return refuse(c, read.error);
    }
    ops::PasswordRequest request{c.port, read.passwords->current, read.passwords->next};
    request.needsFacility = true;
    const ops::Result result = c.ops.changePassword(request);
    if (!result.ok())
        return ended(result);
    // The reader says nothing to the password command; its protection read
    // back tells whether it took it: a reader that did not know the current
    // password keeps what it had.
    if (!result.isProtected)
        return failed(c, ops::Status::CommError, QString::fromLatin1(ops::messages::commError));
    const bool wanted = protocol::passwordField(read.passwords->next.toLatin1()) != "     ";
    if (*result.isProtected != wanted)
        return failed(c, ops::Status::Protected,
                      QString::fromLatin1(ops::messages::passwordNotTaken));
    return ended(result);
}

Ending upload(const CommandContext& c) {
    const QString& file = c.invocation.file;
    c.report.set(QStringLiteral("file"), file);
    ops::UploadRequest request{c.port, file};
    request.format = *files::recordFormatNamed(c.invocation.format);
    request.csv.reader = QFileInfo(c.port.value_or(QString())).fileName();
    request.csv.port = c.port.value_or(QString());
    if (c.events.stdoutTaken()) {
        request.path = QStringLiteral("standard output");
        request.descriptor = kStandardOutput;
    } else if (sameFileAs(file, kStandardError)) {
        return refuse(c, QStringLiteral("the upload file %1 is standard error, which carries "
                                        "the messages")
                             .arg(file));
    }
    const ops::Result result = c.ops.upload(request);
    c.report.set(QStringLiteral("records"), result.records);
    c.report.set(QStringLiteral("partialFile"),
                 result.keptFile.isEmpty() ? QJsonValue() : QJsonValue(result.keptFile));
    // A stop from outside says nothing of its own; where the records went
    // must still be said.
    if (result.status == ops::Status::Cancelled && !c.invocation.json && !result.detail.isEmpty())
        c.output.err(QStringLiteral("quar-zt-cli: %1\n").arg(result.detail));
    return ended(result);
}

} // namespace

Ending runReaderCommand(const CommandContext& c) {
    const QString& command = c.invocation.command;
    if (command == QLatin1String("identify"))
        return ended(c.ops.identify(c.port));
    if (command == QLatin1String("clock"))
        return readClock(c);
    if (command == QLatin1String("set-clock"))
        return setClock(c);
    if (command == QLatin1String("params"))
        return setParameters(c);
    if (command == QLatin1String("clear"))
        return clear(c);
    if (command == QLatin1String("password"))
        return changePassword(c);
    return upload(c);
}

} // namespace cli
