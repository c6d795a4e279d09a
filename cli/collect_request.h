#pragma once

// What each reader of a collect is asked to do, made from the command line
// in one place for every command that collects readers: the folder, the
// files' names, the format, and the steps after the upload.

#include "collect_options.h"
#include "collection.h"
#include "exit_codes.h"
#include "reader_targets.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <functional>
#include <optional>

namespace cli {

// What every reader of a run shares.
struct CollectPlan {
    QString folder;       // absolute
    QString nameTemplate; // --name, else the format's default
    files::RecordFormat format = files::RecordFormat::Window;
    std::optional<QByteArray> password;
    QString passwordFile; // --password-file, as given
    bool clear = false;
    bool verify = true;
    bool setClock = false;
    bool skipEmpty = false;
    // --into: each reader's keeper; the folder is then the rescue folder
    // when there is no --out.
    std::function<ops::KeeperOpener(const QString& label)> keeperFor;
    bool fileIsRescue = false;
};

// Without the password, which is read from its file once the rest is checked.
CollectPlan collectPlan(const CollectOptions& options);

struct PlanRefusal {
    Ending ending;
    QString message;            // empty for a stop
    bool reportRefused = false; // --report's file is what is refused
};

// What every command that collects checks before any reader is contacted:
// the folder, each target's file name at `at`, --report's file, then the
// password file, read into plan. Why not, when one fails. signal: the first
// termination signal so far, 0 for none.
std::optional<PlanRefusal> preparePlan(const CollectOptions& options,
                                       const std::function<int()>& signal,
                                       const QList<ReaderTarget>& targets, CollectPlan& plan,
                                       const QDateTime& at);

// Why the folder cannot take the files (it is never made), or an empty text.
QString folderProblem(const QString& folder);

// Why a name the plan makes for target, with any identification the reader
// may give, cannot be a file of its own in the folder; an empty text when
// every such name can. Checked before the reader is contacted.
QString nameProblem(const CollectPlan& plan, const ReaderTarget& target, const QDateTime& at);

// Why --report's file can be one the run makes for a target (its records,
// a next free name, what a failure keeps), wherever it is reached from; an
// empty text when it cannot. Checked before any reader is contacted.
QString reportNameProblem(const CollectPlan& plan, const QList<ReaderTarget>& targets,
                          const QString& reportFile, const QDateTime& at);

// The reader's request; its file is named once the reader has answered.
ops::CollectRequest collectRequest(const CollectPlan& plan, const ReaderTarget& target,
                                   const QDateTime& at);

} // namespace cli
