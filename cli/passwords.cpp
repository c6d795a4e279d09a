#include "passwords.h"

#include "input_lines.h"
#include "password_rule.h"
#include "platform_words.h"

#include <QFile>

namespace cli {

namespace {
PasswordsRead refused(const QString& error) {
    PasswordsRead read;
    read.error = error;
    return read;
}

// A line's end (LF or CR LF) is not part of the password.
QString passwordOf(QByteArray line) {
    if (line.endsWith('\r'))
        line.chop(1);
    return QString::fromLocal8Bit(line);
}

PasswordsRead fromLines(const LinesRead& lines, const QString& name, int wanted = 2) {
    if (lines.interrupted) {
        PasswordsRead read;
        read.interrupted = true;
        return read;
    }
    if (!lines.error.isEmpty())
        return refused(
            QStringLiteral("cannot read %1: %2").arg(words::nativePath(name), lines.error));
    if (lines.lines.size() < wanted)
        return refused(wanted == 1
                           ? QStringLiteral("%1 must hold the reader's password on its first line")
                                 .arg(words::nativePath(name))
                           : QStringLiteral("%1 must hold two lines: the current password, then "
                                            "the new one (an empty line for none)")
                                 .arg(words::nativePath(name)));
    PasswordsRead read;
    read.passwords =
        Passwords{passwordOf(lines.lines[0]), wanted == 1 ? QString() : passwordOf(lines.lines[1])};
    return read;
}

PasswordsRead checked(PasswordsRead read) {
    if (!read.passwords)
        return read;
    // The core refuses it too; said here before anything is asked or opened.
    if (ops::passwordProblem(read.passwords->current) == ops::PasswordProblem::TooLong ||
        ops::passwordProblem(read.passwords->next) == ops::PasswordProblem::TooLong)
        return refused(QStringLiteral("a password has at most five characters"));
    return read;
}

// A plain file or a pipe (a named one, or a shell's <(...)); opened without
// waiting for a writer, so that nothing blocks before the read can be stopped.
PasswordsRead fromFile(const QString& name, const std::function<bool()>& interrupted,
                       int wanted = 2) {
    const LinesRead lines = readLinesFromFile(name, wanted, interrupted);
    if (!lines.error.isEmpty())
        return refused(
            QStringLiteral("cannot read %1: %2").arg(words::nativePath(name), lines.error));
    return fromLines(lines, name, wanted);
}

PasswordsRead fromTerminal(Terminal& terminal) {
    if (!terminal.canAsk())
        return refused(QStringLiteral("no terminal to ask for the passwords: use "
                                      "--password-stdin or --password-file"));
    const std::optional<QString> current =
        terminal.readHidden(QStringLiteral("Current password: "));
    const std::optional<QString> next =
        current ? terminal.readHidden(QStringLiteral("New password: ")) : std::nullopt;
    // Typed unseen: a typing mistake would lock the reader with a password
    // nobody knows.
    const std::optional<QString> again =
        next ? terminal.readHidden(QStringLiteral("New password again: ")) : std::nullopt;
    if (!again) {
        PasswordsRead read = refused(QStringLiteral("no password given"));
        read.interrupted = terminal.interrupted();
        return read;
    }
    if (!ops::samePassword(*again, *next))
        return refused(QStringLiteral("the two new passwords differ"));
    PasswordsRead read;
    read.passwords = Passwords{*current, *next};
    return read;
}
} // namespace

PasswordsRead readReaderPassword(const QString& file, const std::function<bool()>& interrupted) {
    PasswordsRead read = checked(fromFile(file, interrupted, 1));
    if (read.passwords &&
        ops::passwordProblem(read.passwords->current) == ops::PasswordProblem::NotPrintable)
        return refused(QStringLiteral("the password in %1 holds a character that is not "
                                      "printable ASCII")
                           .arg(words::nativePath(file)));
    if (read.passwords && read.passwords->current.isEmpty())
        return refused(QStringLiteral("%1 holds an empty password").arg(words::nativePath(file)));
    return read;
}

PasswordsRead readPasswords(const PasswordSource& source, Terminal& terminal) {
    const auto interrupted = [&terminal] { return terminal.interrupted(); };
    if (!source.file.isEmpty())
        return checked(fromFile(source.file, interrupted));
    if (source.standardInput) {
        // A terminal would show what is typed: the prompt reads it unseen.
        if (isTerminal(kStandardInput))
            return refused(QStringLiteral("--password-stdin reads a pipe or a file, not a "
                                          "terminal: leave it out to be asked without echo"));
        return checked(
            fromLines(readLines(kStandardInput, 2, interrupted), QStringLiteral("standard input")));
    }
    return checked(fromTerminal(terminal));
}

} // namespace cli
