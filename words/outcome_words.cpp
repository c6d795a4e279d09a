#include "outcome_words.h"

#include "messages.h"
#include "platform_words.h"

#include <QStringList>
#include <optional>

namespace words {

namespace {
QString latin(const char* text) {
    return QString::fromLatin1(text);
}

QString lines(const QStringList& parts) {
    QStringList kept;
    for (const QString& part : parts) {
        if (!part.isEmpty())
            kept << part;
    }
    return kept.join(QLatin1Char('\n'));
}

// Where an upload's records went when not into the file asked for, and what
// keeping them ran into.
QString keptLines(const ops::FileFacts& f) {
    return lines({f.kept.isEmpty()
                      ? QString()
                      : latin(messages::recordsKept).arg(nativePath(f.kept), nativePath(f.path)),
                  f.keepFailed
                      ? latin(messages::fileNotWritten).arg(nativePath(f.path), f.keepReason)
                      : QString()});
}

QString invalidText(ops::Invalid invalid) {
    switch (invalid) {
    case ops::Invalid::RecordLength:
        return latin(messages::recordLengthRange);
    case ops::Invalid::MaxRecords:
        return latin(messages::maxRecordsRange);
    case ops::Invalid::PasswordNotPlain:
        return latin(messages::passwordNotAscii);
    case ops::Invalid::PasswordTooLong:
        return latin(messages::passwordTooLong);
    case ops::Invalid::NoPasswordFacility:
        return latin(messages::noPasswordFacility);
    case ops::Invalid::PasswordsDiffer:
        return latin(messages::passwordsDiffer);
    case ops::Invalid::None:
        break;
    }
    return {};
}

// The system's reason is in the message; the detail names the device.
Said fileSaid(const ops::Outcome& o) {
    const ops::FileFacts& f = o.file;
    const QString device = deviceLine(o.device, o.opened);
    switch (f.problem) {
    case ops::FileFacts::Problem::Refused:
        return {latin(messages::uploadFileNotCreated).arg(nativePath(f.path), f.reason), {}};
    case ops::FileFacts::Problem::NotCreated:
        return {latin(messages::uploadFileNotCreated).arg(nativePath(f.path), f.reason), device};
    case ops::FileFacts::Problem::RecordBreaksLine:
        return {latin(messages::recordBreaksLine).arg(f.record), keptLines(f)};
    case ops::FileFacts::Problem::NotWritten:
    case ops::FileFacts::Problem::Gone:
    case ops::FileFacts::Problem::NotNamed:
    case ops::FileFacts::Problem::None:
        break;
    }
    const QString text = f.kept.isEmpty()
                             ? latin(messages::uploadFileFailed).arg(nativePath(f.path), f.reason)
                             : latin(messages::uploadFileFailedKept)
                                   .arg(nativePath(f.path), f.reason, nativePath(f.kept));
    return {text, device};
}

// What is said alike of an operation and of a collection that ended at the
// port or at the reader's first answer; nothing for any other end.
std::optional<Said> readerSaid(const ops::ReaderFacts& r) {
    const QString device = deviceLine(r.device, r.opened);
    switch (r.status) {
    case ops::Status::CannotOpen:
        return Said{latin(messages::cannotOpenPort),
                    r.openFailure ? openFailureDetail(r.device, *r.openFailure) : device};
    case ops::Status::NotConnected:
        return Said{latin(messages::notConnected), device};
    default:
        return std::nullopt;
    }
}

// The line for a record reply that ran past what a record can hold.
QString tooLongLine(const ops::ReaderFacts& r) {
    return r.recordsEnd == ops::RecordsEnd::TooLong ? latin(messages::recordTooLong) : QString();
}

QString doneText(ops::Operation operation) {
    switch (operation) {
    case ops::Operation::Parameters:
        return latin(messages::parametersSet);
    case ops::Operation::Clear:
        return latin(messages::readerCleared);
    case ops::Operation::Upload:
        return latin(messages::uploadComplete);
    default:
        return {};
    }
}
} // namespace

QString deviceLine(const QString& device, const QString& opened) {
    if (opened.isEmpty() || opened == device)
        return latin(messages::deviceLine).arg(device);
    return latin(messages::deviceLine).arg(QStringLiteral("%1 (%2)").arg(device, opened));
}

QString openFailureDetail(const QString& device, const serial::OpenFailure& failure) {
    const QString& node = failure.path;
    QStringList out;
    if (device.isEmpty())
        out << QStringLiteral("Device: none is set for this port");
    else
        out << deviceLine(device, node);
    out << QStringLiteral("Reason: %1")
               .arg(failure.reason.isEmpty() ? QStringLiteral("unknown") : failure.reason);
    if (failure.lock) {
        // The lock file explains the refusal: who holds the port is known.
        out << QStringLiteral("Lock file: %1").arg(failure.lock->file);
        if (failure.lock->problem.isEmpty())
            out << QStringLiteral("Close that program and try again.");
        else
            out << QStringLiteral("Fix: remove the lock file if no program uses the port.");
        return out.join(QLatin1Char('\n'));
    }
    const QString opened = node.isEmpty() ? device : node;
    switch (failure.kind) {
    case serial::OpenError::PermissionDenied:
#ifdef Q_OS_LINUX
        // The group's fix only where it can help.
        if (failure.group == serial::SerialGroup::NotActive)
            out << QStringLiteral("Fix: the account is in the group dialout, but this session "
                                  "is not yet: log out and in again.");
        else if (failure.group != serial::SerialGroup::Active)
            out << QStringLiteral("Fix: sudo adduser $USER dialout, then log out and in again.");
#else
        out << QStringLiteral("Fix: ask for access to %1.").arg(opened);
#endif
        break;
    case serial::OpenError::InUse:
#ifdef Q_OS_WIN
        out << QStringLiteral("Another program may hold the port: close it and try again.");
#else
        out << QStringLiteral("Another program may hold the port: fuser -v %1 names it.")
                   .arg(opened);
#endif
        break;
    default:
        break;
    }
    return out.join(QLatin1Char('\n'));
}

Said said(const ops::Outcome& o) {
    if (const std::optional<Said> s = readerSaid(o))
        return *s;
    const QString device = deviceLine(o.device, o.opened);
    switch (o.status) {
    case ops::Status::Done:
        return {doneText(o.operation), {}};
    case ops::Status::NoPort:
        return {latin(messages::selectPort), {}};
    case ops::Status::InvalidInput:
        return {invalidText(o.invalid),
                o.invalid == ops::Invalid::NoPasswordFacility ? device : QString()};
    case ops::Status::Declined:
        return {};
    case ops::Status::CannotOpen:
    case ops::Status::NotConnected:
        break;
    case ops::Status::Protected:
        // Only a password change ends so once the reader is reached: it was
        // not refused, the reader did not take it.
        if (o.operation == ops::Operation::Password)
            return {latin(messages::passwordKept), device};
        return {latin(messages::passwordProtected), device};
    case ops::Status::CommError:
        if (o.step == ops::Step::Relock)
            return {latin(messages::notLockedAgain), device};
        if (o.password && o.password->unknown)
            return {latin(messages::passwordUnknown), device};
        if (o.recordsEnd)
            return {latin(messages::commError), lines({device, tooLongLine(o), keptLines(o.file)})};
        return {latin(messages::commError), device};
    case ops::Status::FileError:
        return fileSaid(o);
    case ops::Status::CountLimit:
        return {o.file.kept.isEmpty() ? latin(messages::uploadCountLimit)
                                      : latin(messages::uploadCountLimitKept)
                                            .arg(nativePath(o.file.kept), nativePath(o.file.path)),
                keptLines(o.file)};
    case ops::Status::Cancelled:
        return {{}, keptLines(o.file)};
    }
    return {};
}

Said said(const ops::CollectResult& r) {
    const QString device = deviceLine(r.device, r.opened);
    const ops::FileFacts& f = r.upload;
    Said s = readerSaid(r).value_or(Said{});
    switch (r.status) {
    case ops::Status::Done:
        break;
    case ops::Status::InvalidInput:
        s = {latin(messages::passwordUnusable).arg(nativePath(r.passwordSource)), device};
        break;
    case ops::Status::CannotOpen:
    case ops::Status::NotConnected:
        break;
    case ops::Status::Protected:
        s = r.passwordGiven
                ? Said{latin(messages::passwordRefused).arg(nativePath(r.passwordSource)), device}
                : Said{latin(messages::noPasswordFile), device};
        break;
    case ops::Status::FileError: {
        // Once the upload is in, the file in question is the run's own.
        const QString file = nativePath(r.file.isEmpty() ? f.path : r.file);
        if (r.step == ops::Step::Store) {
            const bool lost = r.store.outcome == ops::StoreFacts::Outcome::Unknown;
            s = {latin(lost ? messages::storeAnswerLost : messages::recordsNotStored)
                     .arg(r.store.reason),
                 lines({device, r.cleared ? QString() : latin(messages::readerNotCleared),
                        r.file.isEmpty() ? QString() : latin(messages::recordsKeptIn).arg(file)})};
            break;
        }
        switch (f.problem) {
        case ops::FileFacts::Problem::RecordBreaksLine:
            s = {latin(messages::recordBreaksLine).arg(f.record), device};
            break;
        case ops::FileFacts::Problem::Gone:
            s = {r.step == ops::Step::Verify
                     ? latin(messages::fileGoneInCheck).arg(file)
                     : latin(messages::fileGoneBeforeNamed).arg(file, nativePath(f.path)),
                 lines({device, f.reason})};
            break;
        case ops::FileFacts::Problem::NotNamed:
            s = {latin(messages::fileNotNamed).arg(file, nativePath(f.path), f.reason), device};
            break;
        case ops::FileFacts::Problem::NotWritten:
            s = {latin(messages::fileNotWritten)
                     .arg(r.step == ops::Step::Upload && f.cutShort ? nativePath(f.path) : file,
                          f.reason),
                 device};
            break;
        default:
            s = {latin(messages::uploadFileNotCreated).arg(nativePath(f.path), f.reason), device};
            break;
        }
        break;
    }
    case ops::Status::CountLimit:
        s = {latin(messages::uploadCountLimit), device};
        break;
    case ops::Status::CommError:
        if (r.identificationCutShort())
            s = {latin(messages::commError),
                 lines({device, latin(messages::identificationCutShort)})};
        else if (r.step == ops::Step::CheckEmpty)
            s = {latin(messages::notEmptyAfterClear),
                 lines({device, r.file.isEmpty()
                                    ? latin(messages::nothingKept)
                                    : latin(messages::recordsKeptIn).arg(nativePath(r.file))})};
        else if (r.step == ops::Step::Relock)
            s = {latin(messages::notLockedAgain), device};
        else if (r.step == ops::Step::Verify && r.recordsEnd == ops::RecordsEnd::Complete)
            s = {latin(messages::notVerified),
                 lines(
                     {device,
                      r.differingRecord > 0
                          ? latin(messages::recordDiffered).arg(r.differingRecord).arg(r.passes - 1)
                          : latin(messages::recordsKeptComing).arg(r.passes - 1),
                      latin(messages::recordsKeptIn).arg(nativePath(r.file))})};
        else if (r.step == ops::Step::Verify)
            s = {latin(messages::commError),
                 lines({device,
                        r.recordsEnd == ops::RecordsEnd::TooLong ? latin(messages::recordTooLong)
                                                                 : latin(messages::checkReplyLost),
                        latin(messages::recordsKeptIn).arg(nativePath(r.file))})};
        else
            s = {latin(messages::commError), lines({device, tooLongLine(r)})};
        break;
    default:
        break;
    }
    // A stop before the reader was found empty leaves the file held.
    if (r.status == ops::Status::Cancelled && r.fileHeld)
        s.detail = lines({s.detail, latin(messages::recordsKeptIn).arg(nativePath(r.file))});
    if (f.cutShort)
        s.detail = lines(
            {s.detail,
             r.file.isEmpty() ? latin(messages::nothingKept)
                              : latin(messages::recordsKeptIn).arg(nativePath(r.file)),
             f.keepFailed ? latin(messages::fileNotWritten).arg(nativePath(f.path), f.keepReason)
                          : QString()});
    if (r.relockFailed && !(r.status == ops::Status::CommError && r.step == ops::Step::Relock))
        s.detail = lines({s.detail, latin(messages::notLockedAgain)});
    return s;
}

QString question(ops::Events::Question question) {
    switch (question) {
    case ops::Events::Question::EraseAll:
        break;
    }
    return latin(messages::confirmDelete);
}

void WordedEvents::report(const ops::Outcome& outcome) {
    const Said s = said(outcome);
    message(s.text, s.detail);
}

bool WordedEvents::confirm(Question q) {
    return confirm(question(q));
}

} // namespace words
