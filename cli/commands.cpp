#include "commands.h"

#include "input_lines.h"
#include "messages.h"
#include "outcome_words.h"
#include "passwords.h"
#include "pc_clock.h"
#include "platform_words.h"
#include "record_format.h"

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

Ending ended(const ops::Outcome& result) {
    return {result.status, false, 0,
            result.status == ops::Status::CommError && result.step == ops::Step::Relock};
}

// The operation went through, but what it read back is not what was meant:
// said as the operation's own failures are, naming the device.
Ending failed(const CommandContext& c, const ops::Outcome& result, ops::Status status,
              const char* text) {
    c.events.message(QString::fromLatin1(text), words::deviceLine(result.device, result.opened));
    return {status};
}

Ending needsYes(const CommandContext& c) {
    return refuse(c, QStringLiteral("%1 erases all data in the reader; without a terminal to "
                                    "ask on, pass --yes to go ahead")
                         .arg(c.invocation.command));
}

// A clock that is not a whole date and time was not read: the reader did
// not answer, or answered something else. A whole one is also given in ISO
// 8601 with its offset, and its drift from the PC clock when it came, under
// `key`: reader minus PC in whole seconds.
Ending checkedClock(const CommandContext& c, const ops::Outcome& result, const QString& key) {
    if (!result.ok())
        return ended(result);
    if (!result.clock || !result.clock->whole)
        return failed(c, result, ops::Status::CommError, words::messages::commError);
    c.report.set(QStringLiteral("readerClockIso"), files::isoWithOffset(result.clock->time));
    c.report.set(key, *result.clock->driftSeconds);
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
    const ops::Outcome result = c.ops.setParameters({c.port, inv.length, inv.stamp, inv.max});
    if (result.status == ops::Status::Declined && c.events.confirmationNeedsYes())
        return needsYes(c);
    return ended(result);
}

Ending clear(const CommandContext& c) {
    const ops::Outcome result = c.ops.clear(c.port);
    if (result.status == ops::Status::Declined && c.events.confirmationNeedsYes())
        return needsYes(c);
    return ended(result);
}

Ending changePassword(const CommandContext& c) {
    if (!c.ops.portChosen(c.port))
        return {ops::Status::NoPort};
    const PasswordsRead read = readPasswords(c.invocation, c.terminal);
    if (!read.passwords) {
        if (read.interrupted || c.events.signalled())
            return {ops::Status::Cancelled};
        return refuse(c, read.error);
    }
    ops::PasswordRequest request{c.port, read.passwords->current, read.passwords->next};
    request.needsFacility = true;
    // The core proves the change: a reader that kept its password ends as
    // protected (exit 5); one its proof left unlocked, or whose answers do
    // not tell, as a communication error (exit 6).
    const ops::Outcome result = c.ops.changePassword(request);
    if (!result.ok())
        return ended(result);
    // The window shows NO for a reader that did not answer; here that is no
    // change known to be made.
    if (!result.password->protection)
        return failed(c, result, ops::Status::CommError, words::messages::commError);
    return ended(result);
}

Ending upload(const CommandContext& c) {
    const QString& file = c.invocation.file;
    c.report.set(QStringLiteral("file"), words::nativePath(file));
    ops::UploadRequest request{c.port, file};
    request.format = *files::recordFormatNamed(c.invocation.format);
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
        result.status == ops::Status::Cancelled && !c.invocation.json && !where.isEmpty())
        c.output.err(QStringLiteral("quar-zt-cli: %1\n").arg(where));
    return ended(result);
}

Ending identify(const CommandContext& c) {
    return ended(c.ops.identify(c.port));
}

// Every reader command with its handler; "ports" and "collect" run on their
// own, before any one port is chosen.
struct ReaderCommand {
    const char* name;
    Ending (*handler)(const CommandContext&);
};

constexpr ReaderCommand kReaderCommands[] = {
    {"identify", identify},    {"clock", readClock}, {"set-clock", setClock},
    {"params", setParameters}, {"clear", clear},     {"password", changePassword},
    {"upload", upload},
};

} // namespace

Ending runReaderCommand(const CommandContext& c) {
    for (const ReaderCommand& command : kReaderCommands) {
        if (c.invocation.command == QLatin1String(command.name))
            return command.handler(c);
    }
    // The options were read by another table: a name it knows and this one
    // does not is a mistake here, never an upload.
    return refuse(c, QStringLiteral("unknown command '%1'").arg(c.invocation.command));
}

} // namespace cli
