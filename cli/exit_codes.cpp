#include "exit_codes.h"

#include "platform_words.h"

namespace cli {

QString endingName(const Ending& ending) {
    if (ending.usage)
        return QStringLiteral("usage");
    return QString::fromLatin1(ops::statusName(ending.status));
}

int exitCode(const Ending& ending) {
    if (ending.usage)
        return Usage;
    switch (ending.status) {
    case ops::Status::Done:
        return Done;
    case ops::Status::Declined:
        return Declined;
    case ops::Status::NoPort:
    case ops::Status::InvalidInput:
        return Usage;
    case ops::Status::CannotOpen:
        return CannotOpen;
    case ops::Status::NotConnected:
        return NotConnected;
    case ops::Status::Protected:
        return Protected;
    case ops::Status::CommError:
        return CommError;
    case ops::Status::FileError:
        return FileError;
    case ops::Status::CountLimit:
        return CountLimit;
    case ops::Status::Cancelled:
        return SignalBase + (ending.signal > 0 ? ending.signal : 2);
    }
    return CommError;
}

QString exitCodeTable() {
    return QStringLiteral("Exit codes:\n"
                          "  0    done\n"
                          "  1    declined at the prompt\n"
                          "  2    usage: bad options, invalid input, no port given, --yes missing\n"
                          "       without a terminal, a settings file that cannot be used\n"
                          "  3    cannot open the port (missing, in use, not permitted);\n"
                          "       records: the database cannot be opened\n"
                          "  4    reader not connected\n"
                          "  5    reader password-protected\n"
                          "  6    communication error; records: the database failed midway\n"
                          "  7    upload file or record database error;\n"
                          "       records: the output could not be written\n"
                          "  8    upload stopped at the record count limit\n") +
           words::stopExitCodes();
}

} // namespace cli
