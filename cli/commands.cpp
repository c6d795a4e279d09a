#include "commands.h"

#include "messages.h"
#include "passwords.h"
#include "pc_clock.h"

#include <QJsonValue>
#include <cstdio>
#include <unistd.h>

namespace cli {

namespace {

// Refused before the reader is contacted: the command line asked for
// something this run cannot do.
Ending refuse(const CommandContext& c, const QString& text) {
    c.report.setMessage(text, {});
    if (!c.invocation.json)
        std::fprintf(stderr, "quar-zt-cli: %s\n", qPrintable(text));
    return {ops::Status::Declined, true};
}

Ending ended(const ops::Result& result) {
    return {result.status};
}

Ending needsYes(const CommandContext& c) {
    return refuse(c, QStringLiteral("%1 erases all data in the reader; without a terminal to "
                                    "ask on, pass --yes to go ahead")
                         .arg(c.invocation.command));
}

Ending setClock(const CommandContext& c) {
    // Read once, at the moment the set command goes out.
    const auto pcClock = [&c] {
        const QString text = ops::pcClockText(QDateTime::currentDateTime());
        c.report.set(QStringLiteral("sent"), text);
        return text.toLatin1();
    };
    const ops::Result result = c.ops.setClock({c.port, pcClock});
    if (result.ok()) {
        const QDateTime reader =
            ops::parseClockText(c.report.value(QStringLiteral("readerClock")).toString());
        QDateTime pc = c.events.readerClockReadAt();
        pc.setTime(QTime(pc.time().hour(), pc.time().minute(), pc.time().second()));
        c.report.set(QStringLiteral("differenceSeconds"),
                     reader.isValid() ? QJsonValue(pc.secsTo(reader)) : QJsonValue());
    }
    return ended(result);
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
        if (c.events.cancelRequested())
            return {ops::Status::Cancelled};
        return refuse(c, read.error);
    }
    return ended(c.ops.changePassword({c.port, read.passwords->current, read.passwords->next}));
}

Ending upload(const CommandContext& c) {
    const QString& file = c.invocation.file;
    c.report.set(QStringLiteral("file"), file);
    ops::UploadRequest request{c.port, file};
    if (file == QLatin1String("-")) {
        request.path = QStringLiteral("standard output");
        request.descriptor = STDOUT_FILENO;
    }
    return ended(c.ops.upload(request));
}

} // namespace

Ending runReaderCommand(const CommandContext& c) {
    const QString& command = c.invocation.command;
    if (command == QLatin1String("identify"))
        return ended(c.ops.identify(c.port));
    if (command == QLatin1String("clock"))
        return ended(c.ops.readClock(c.port));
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
