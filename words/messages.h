#pragma once

// Every text the utility shows in a message box, defined once. Two-line
// messages join their lines with a single CR.

namespace words::messages {

inline constexpr char selectPort[] = "you must select a comm port";
inline constexpr char cannotOpenPort[] = "unable to open communications port";
inline constexpr char notConnected[] = "Reader is not Connected";
inline constexpr char passwordProtected[] = "Invalid Function - Reader is Password Protected";
inline constexpr char commError[] =
    "Error communicating with reader\rMake sure reader is connected and powered";
inline constexpr char recordLengthRange[] = "Record length must be between 4 and 150";
inline constexpr char maxRecordsRange[] = "Maximum records must be a whole number from 0 to 32767";
inline constexpr char confirmDelete[] =
    "This will delete all data in the reader\rDo you wish to continue?";
inline constexpr char parametersSet[] = "Parameters have been set";
inline constexpr char readerCleared[] = "        Reader Data Cleared         ";
inline constexpr char uploadComplete[] = "        Upload Complete         ";
inline constexpr char noPasswordFacility[] = "The reader has no password facility";
// A collection's protected reader. %1: the password file.
inline constexpr char passwordRefused[] =
    "The reader refused the password from %1\rIt is not the reader's password; the reader "
    "stays locked";
inline constexpr char noPasswordFile[] =
    "The reader is password-protected and --password-file is missing\rGive the file that "
    "holds its password";
// A change the reader did not take, or could not be shown to have taken.
inline constexpr char passwordKept[] =
    "Password not changed\rThe current password is not the reader's: it keeps its password";
// Answers that contradict the exchange, or an unlock that went unanswered.
inline constexpr char passwordUnknown[] =
    "Password change not known\rThe reader's answers do not tell whether it took the change: "
    "the new password may be in force, or the old one";
inline constexpr char passwordsDiffer[] =
    "The new password was not typed the same twice\rNothing was sent to the reader";
// A collection's password the reader cannot take. %1: the password file.
inline constexpr char passwordUnusable[] =
    "The password in %1 cannot go to the reader\rIt has more than five characters, or one "
    "that is not printable ASCII";
inline constexpr char passwordTooLong[] = "A password has at most five characters";
inline constexpr char passwordNotAscii[] =
    "Passwords may hold only letters, digits, spaces and the other plain (ASCII) "
    "keyboard characters";
// %1: the folder, %2: the system's reason.
inline constexpr char uploadFolderRefused[] = "The folder %1 cannot take the upload file: %2";
// %1: the file, %2: the system's reason.
inline constexpr char uploadFileNotCreated[] = "The upload file %1 could not be created: %2";
inline constexpr char uploadFileFailed[] =
    "The upload file %1 could not be written: %2\rIt holds the records received before.";
// The reason given for an upload file that is a named pipe, a device or a folder.
inline constexpr char notRegularFile[] = "not a regular file";
// %1: the file, %2: the system's reason, %3: where the records received are.
inline constexpr char uploadFileFailedKept[] =
    "The upload file %1 could not be written: %2\rIt is unchanged; the records received are "
    "in %3.";
inline constexpr char uploadCountLimit[] =
    "The upload stopped after 32768 records, before the reader reported its end.\r"
    "The file holds the records received.";
// %1: where the records received are, %2: the file.
inline constexpr char uploadCountLimitKept[] =
    "The upload stopped after 32768 records, before the reader reported its end.\r"
    "The records received are in %1; %2 is unchanged.";
// Details, a line each. %1: where the records received are, %2: the file.
inline constexpr char recordsKept[] = "The records received are in %1; %2 is unchanged.";
// %1: the file, %2: the system's reason.
inline constexpr char fileNotWritten[] = "The upload file %1 could not be written: %2";
inline constexpr char recordTooLong[] = "A record reply was longer than 500 characters.";
// %1: the device as given.
inline constexpr char deviceLine[] = "Device: %1";
// A collection's own texts. %1: a file.
inline constexpr char recordsKeptIn[] = "The records received are in %1.";
inline constexpr char nothingKept[] = "No record had come.";
// A collection into a record database. %1: the database's reason (it names
// the database).
inline constexpr char recordsNotStored[] = "The records were not stored: %1";
inline constexpr char storeAnswerLost[] = "The database's answer to the commit was lost: %1";
inline constexpr char readerNotCleared[] = "The reader was not cleared.";
inline constexpr char notEmptyAfterClear[] =
    "The reader still holds records after the clear\rThe records uploaded are kept";
// %1: a record's number (from 1).
inline constexpr char recordBreaksLine[] =
    "Record %1 holds a line break, which a line of the lines format cannot hold\rThe CSV "
    "format holds such a record in one line";
inline constexpr char notVerified[] =
    "The reader did not read back as the upload file holds it\rThe reader was not cleared; "
    "the records uploaded are kept";
// %1: a record's number (from 1), %2: the check passes after the upload.
inline constexpr char recordDiffered[] =
    "Record %1 read back otherwise than the file holds it, or not at all (the upload and %2 "
    "check passes).";
// %1: the check passes after the upload.
inline constexpr char recordsKeptComing[] =
    "New records came in during every pass (the upload and %1 check passes); the file holds "
    "those that two passes read back the same.";
inline constexpr char checkReplyLost[] =
    "A reply timed out during a check pass: the line was lost, and the reader was not cleared.";
// %1: the file being checked.
inline constexpr char fileGoneInCheck[] =
    "The upload file %1 was moved or removed while it was being checked\rThe reader was not "
    "cleared";
// %1: the file, %2: the name it was to take.
inline constexpr char fileGoneBeforeNamed[] =
    "The upload file %1 was moved or removed before it took its name %2\rThe reader was "
    "cleared";
// %1: the file, %2: the name it was to take, %3: the system's reason.
inline constexpr char fileNotNamed[] =
    "The upload file %1 could not take its name %2: %3\rThe reader was cleared; its records "
    "are in %1";
inline constexpr char identificationCutShort[] =
    "A reader began to answer the identify command and did not finish in time.";
inline constexpr char notLockedAgain[] =
    "The reader could not be locked again: it is left without its password";

} // namespace words::messages
