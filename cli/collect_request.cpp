#include "collect_request.h"

#include "database_plan.h"
#include "file_ops.h"
#include "messages.h"
#include "passwords.h"
#include "printable.h"
#include "report_file.h"
#include "target_check.h"
#include "upload_target.h"

#include <QDir>
#include <QFileInfo>

namespace cli {

namespace {
files::NameFields fieldsFor(const ReaderTarget& target, const QDateTime& at) {
    return {target.label, target.device, {}, at};
}
} // namespace

CollectPlan collectPlan(const CollectOptions& inv) {
    CollectPlan plan;
    plan.folder = QDir(inv.outDir).absolutePath();
    plan.format = inv.format;
    plan.nameTemplate = inv.nameTemplate.value_or(files::defaultNameTemplate(plan.format));
    plan.clear = inv.clear;
    plan.verify = inv.verify;
    plan.setClock = inv.setClock;
    plan.skipEmpty = inv.skipEmpty;
    plan.passwordFile = inv.passwordFile;
    return plan;
}

QString folderProblem(const QString& folder) {
    // Never made here: a share that is not mounted must not turn into a
    // local folder that nobody collects from.
    if (const QFileInfo info(folder); !info.exists() && !info.isSymLink())
        return QStringLiteral("The folder %1 does not exist; --out names an existing folder, "
                              "which is never created")
            .arg(words::nativePath(folder));
    if (const QString refusal = ops::folderRefusal(folder); !refusal.isEmpty())
        return QString::fromLatin1(words::messages::uploadFolderRefused)
            .arg(words::nativePath(folder), refusal);
    return {};
}

QString nameProblem(const CollectPlan& plan, const ReaderTarget& target, const QDateTime& at) {
    const QString name = files::longestFileNameFrom(plan.nameTemplate, fieldsFor(target, at));
    if (name == QLatin1String(".") || name == QLatin1String(".."))
        return QStringLiteral("--name makes the file name %1, which names a folder").arg(name);
    if (files::nameTooLong(plan.folder, name))
        return QStringLiteral("--name makes the file name %1%2, longer than the file system of "
                              "%3 takes")
            .arg(printable(name.toUtf8()),
                 files::namesId(plan.nameTemplate)
                     ? QStringLiteral(" (with {id} at its longest, %1 characters)")
                           .arg(files::kIdInNameMost)
                     : QString(),
                 words::nativePath(plan.folder));
    // With --clear the file is held under its rescue name until the reader
    // is found empty.
    if (const QString held = name + QStringLiteral(".partial");
        plan.clear && files::nameTooLong(plan.folder, held))
        return QStringLiteral("--name makes the file name %1, which with --clear is first %2, "
                              "longer than the file system of %3 takes")
            .arg(printable(name.toUtf8()), printable(held.toUtf8()),
                 words::nativePath(plan.folder));
    return {};
}

QString reportNameProblem(const CollectPlan& plan, const QList<ReaderTarget>& targets,
                          const QString& reportFile, const QDateTime& at) {
    // Both as the system finds them: through links, "..", "//".
    const files::Target report = files::checkTarget(reportFile);
    const QString canonical = QFileInfo(plan.folder).canonicalFilePath();
    const QString folder = canonical.isEmpty() ? QDir::cleanPath(plan.folder) : canonical;
#ifdef Q_OS_WIN
    const Qt::CaseSensitivity cs = Qt::CaseInsensitive;
#else
    const Qt::CaseSensitivity cs = Qt::CaseSensitive;
#endif
    if (report.folder.compare(folder, cs) != 0)
        return {};
    const QString name = QFileInfo(report.file).fileName();
    for (const ReaderTarget& t : targets) {
        if (files::mayBeNamedFrom(name, plan.nameTemplate, fieldsFor(t, at)))
            return QStringLiteral("--report %1 can be the name of a file of records that --name "
                                  "%2 makes in %3; give the report a name of its own")
                .arg(words::nativePath(reportFile), printable(plan.nameTemplate.toUtf8()),
                     words::nativePath(plan.folder));
    }
    return {};
}

ops::CollectRequest collectRequest(const CollectPlan& plan, const ReaderTarget& target,
                                   const QDateTime& at) {
    ops::CollectRequest request;
    request.device = target.device;
    request.naming =
        ops::CollectRequest::Naming{plan.folder, plan.nameTemplate, fieldsFor(target, at)};
    request.format = plan.format;
    request.csv.reader = target.label;
    request.csv.port = target.device;
    request.password = plan.password;
    request.passwordSource = plan.passwordFile;
    request.clear = plan.clear;
    request.verify = plan.verify;
    request.setClock = plan.setClock;
    request.skipEmpty = plan.skipEmpty;
    if (plan.keeperFor)
        request.keeper = plan.keeperFor(target.label);
    request.fileIsRescue = plan.fileIsRescue;
    return request;
}

std::optional<PlanRefusal> preparePlan(const CollectOptions& options,
                                       const std::function<int()>& signal,
                                       const QList<ReaderTarget>& targets, CollectPlan& plan,
                                       const QDateTime& at) {
    // The database before the folder: without --out the rescue folder
    // beside it is the one the files go to.
    if (!options.into.isEmpty()) {
        auto prepared =
            keeper::prepareDatabase({options.into, options.site, !options.outDir.isEmpty()});
        if (auto* refusal = std::get_if<keeper::DatabaseRefusal>(&prepared))
            return PlanRefusal{refusal->usage ? Ending{ops::Status::Declined, true}
                                              : Ending{ops::Status::FileError},
                               refusal->message};
        keeper::DatabasePlan& database = std::get<keeper::DatabasePlan>(prepared);
        plan.keeperFor = std::move(database.keeperFor);
        if (!database.rescueFolder.isEmpty()) {
            plan.folder = database.rescueFolder;
            plan.fileIsRescue = true;
        }
    }
    if (const QString problem = folderProblem(plan.folder); !problem.isEmpty())
        return PlanRefusal{{ops::Status::FileError}, problem};
    for (const ReaderTarget& t : targets)
        if (const QString problem = nameProblem(plan, t, at); !problem.isEmpty())
            return PlanRefusal{{ops::Status::Declined, true}, problem};
    if (const QString& report = options.reportFile; !report.isEmpty()) {
        if (const QString problem = reportNameProblem(plan, targets, report, at);
            !problem.isEmpty())
            return PlanRefusal{{ops::Status::Declined, true}, problem, true};
        if (const QString problem = reportFileProblem(report); !problem.isEmpty())
            return PlanRefusal{{ops::Status::FileError}, problem, true};
    }
    if (options.passwordFile.isEmpty())
        return std::nullopt;
    const PasswordsRead read =
        readReaderPassword(options.passwordFile, [&signal] { return signal() != 0; });
    if (read.interrupted)
        return PlanRefusal{{ops::Status::Cancelled, false, signal()}, QString()};
    if (!read.passwords)
        return PlanRefusal{{ops::Status::Declined, true}, read.error};
    plan.password = read.passwords->current.toLatin1();
    return std::nullopt;
}

} // namespace cli
