#pragma once

// The command line of quar-zt-sim: how many simulated readers, what they
// hold, where their links go. Read on a core application; every mistake is
// one line on standard error and exit code 2.

#include <QString>
#include <QStringList>
#include <chrono>
#include <optional>
#include <string>

namespace simtool {

inline constexpr int kMaxReaders = 64;
inline constexpr int kMaxRecords = 32767;    // the reader's own record limit
inline constexpr int kMaxRecordLength = 500; // the longest record reply the utility takes
// Far enough for any clock a test wants, near enough for the reader's
// two-digit year to mean something.
inline constexpr long long kMaxClockOffset = 36525LL * 86400; // 100 years

struct Options {
    int readers = 1;
    int records = 25;
    int recordLength = 40;
    std::optional<std::string> password; // five characters, as the reader keeps it
    std::optional<QString> linkFolder;
    std::chrono::seconds clockOffset{0};
    bool paced = true; // else each answer whole, a moment after its command
    // A pause after the first character of every record reply.
    std::chrono::milliseconds replyGap{0};
    // Where every command received is written as it comes.
    std::optional<QString> logFile;
    // The file naming the readers in their cradles (made absolute); without
    // it every reader is docked.
    std::optional<QString> cradleFile;
};

struct Parsed {
    Options options;
    std::optional<int> exit; // set when the program ends here: help, version, a mistake
};

// Prints help and the version on standard output, a mistake on standard error.
Parsed parseOptions(const QStringList& arguments);

} // namespace simtool
