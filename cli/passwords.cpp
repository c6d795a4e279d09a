#include "passwords.h"

#include <QFile>
#include <cstdio>

namespace cli {

namespace {
constexpr int kPasswordLength = 5; // the reader's field

std::optional<QString> lineOf(QFile& file) {
    if (file.atEnd())
        return std::nullopt;
    QByteArray line = file.readLine();
    if (line.isEmpty())
        return std::nullopt;
    if (line.endsWith('\n'))
        line.chop(1);
    if (line.endsWith('\r'))
        line.chop(1);
    return QString::fromLocal8Bit(line);
}

PasswordsRead fromFile(QFile& file, const QString& name) {
    PasswordsRead read;
    const std::optional<QString> current = lineOf(file);
    const std::optional<QString> next = current ? lineOf(file) : std::nullopt;
    if (!next) {
        read.error = QStringLiteral("%1 must hold two lines: the current password, then the "
                                    "new one (an empty line for none)")
                         .arg(name);
        return read;
    }
    read.passwords = Passwords{*current, *next};
    return read;
}

PasswordsRead checked(PasswordsRead read) {
    if (!read.passwords)
        return read;
    // The reader takes five characters; a longer password would be cut
    // without a word and could not be typed again.
    if (read.passwords->current.size() > kPasswordLength ||
        read.passwords->next.size() > kPasswordLength) {
        read.passwords.reset();
        read.error = QStringLiteral("a password has at most five characters");
    }
    return read;
}
} // namespace

PasswordsRead readPasswords(const Invocation& invocation, Terminal& terminal) {
    if (!invocation.passwordFile.isEmpty()) {
        QFile file(invocation.passwordFile);
        if (!file.open(QIODevice::ReadOnly)) {
            PasswordsRead read;
            read.error = QStringLiteral("cannot read %1: %2")
                             .arg(invocation.passwordFile, file.errorString());
            return read;
        }
        return checked(fromFile(file, invocation.passwordFile));
    }
    if (invocation.passwordStdin) {
        QFile in;
        if (!in.open(stdin, QIODevice::ReadOnly)) {
            PasswordsRead read;
            read.error = QStringLiteral("cannot read standard input: %1").arg(in.errorString());
            return read;
        }
        return checked(fromFile(in, QStringLiteral("standard input")));
    }
    PasswordsRead read;
    if (!terminal.canAsk()) {
        read.error = QStringLiteral("no terminal to ask for the passwords: use --password-stdin "
                                    "or --password-file");
        return read;
    }
    const std::optional<QString> current =
        terminal.readHidden(QStringLiteral("Current password: "));
    const std::optional<QString> next =
        current ? terminal.readHidden(QStringLiteral("New password: ")) : std::nullopt;
    if (!next) {
        read.error = QStringLiteral("no password given");
        return read;
    }
    read.passwords = Passwords{*current, *next};
    return checked(read);
}

} // namespace cli
