#pragma once

// The one way a run refused before any reader is contacted is said, for
// every command: the JSON object on standard output with --json, else the
// line on standard error; for a command run unattended (collect, watch) the
// --json refusal reaches standard error and the system's log as well.

#include "exit_codes.h"
#include "output.h"

#include <QJsonObject>
#include <QString>
#include <optional>

namespace cli {

struct Refusal {
    std::optional<QString> command; // when one was recognised
    bool json = false;              // --json was given, even where parsing failed
    QString message;
    Ending ending{ops::Status::Declined, true}; // a usage error unless said
    // Found while reading the arguments: the line ends with the hint to --help.
    bool helpHint = false;
};

// The object of a refusal: for a usage error port null, status "usage",
// exit 2, no detail, command null when none was recognised.
QJsonObject refusalJson(const Refusal& refusal);

// Says it; returns its exit code. extra: fields the command's object adds.
int sayRefusal(Output& output, const Refusal& refusal, const QJsonObject& extra = {});

} // namespace cli
