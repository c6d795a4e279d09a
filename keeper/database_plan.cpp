#include "database_plan.h"

#include "platform_words.h"
#include "record_store.h"
#include "store_keeper.h"
#include "store_target.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#ifndef Q_OS_WIN
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace keeper {

namespace {
DatabaseRefusal usage(const QString& message) {
    return {true, message};
}

DatabaseRefusal failed(const QString& message) {
    return {false, message};
}

// Beside the SQLite file, the owner's only: the records of a night whose
// database failed. One that is there is taken only as this program would
// have made it: a folder, not a link, of this user and no one else's.
QString rescueFolderProblem(const QString& folder) {
    const QString shown = words::nativePath(folder);
    const QFileInfo info(folder);
    if (info.isSymLink())
        return QStringLiteral("the rescue folder %1 is a link").arg(shown);
    if (!info.exists()) {
        if (!QDir().mkdir(folder))
            return QStringLiteral("the rescue folder %1 could not be made").arg(shown);
        QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                          QFileDevice::ExeOwner);
        return {};
    }
    if (!info.isDir())
        return QStringLiteral("the rescue folder %1 is not a folder").arg(shown);
#ifndef Q_OS_WIN
    struct stat st {};
    if (::lstat(QFile::encodeName(folder).constData(), &st) != 0 || st.st_uid != ::geteuid() ||
        (st.st_mode & (S_IRWXG | S_IRWXO)) != 0)
        return QStringLiteral("the rescue folder %1 is not this user's alone").arg(shown);
#endif
    return {};
}
} // namespace

std::variant<DatabasePlan, DatabaseRefusal> prepareDatabase(const DatabaseRequest& request) {
    const store::ParsedTarget parsed = store::parseStoreTarget(request.into);
    if (!parsed.target)
        return usage(QStringLiteral("--into: %1").arg(parsed.error));
    const store::StoreTarget& target = *parsed.target;
    const bool postgres = target.engine == store::StoreTarget::Engine::Postgres;
    // A server's records have no folder beside them: a failed night's go
    // where the user said.
    if (postgres && !request.hasFolder)
        return usage(QStringLiteral("--into %1 needs --out FOLDER for the records of a "
                                    "collection the database fails")
                         .arg(target.shown));
    const store::RecordStore::Opened opened = store::RecordStore::open(target);
    if (!opened.store)
        return failed(opened.reason);
    // A database that takes no write (locked by another program, a file
    // that may not be written) is found now, not after the readers' upload.
    const store::Began began = opened.store->begin(
        {{request.site, QString(), QByteArray()}, QString(), QDateTime::currentDateTimeUtc(), {}});
    if (began.collection == 0)
        return failed(began.reason);
    opened.store->rollback();
    DatabasePlan plan;
    plan.shown = opened.store->shown();
    if (!request.hasFolder) {
        plan.rescueFolder = QFileInfo(target.file).absoluteFilePath() + QStringLiteral(".rescue");
        if (const QString problem = rescueFolderProblem(plan.rescueFolder); !problem.isEmpty())
            return failed(problem);
    }
    plan.keeperFor = [target, site = request.site](const QString& label) {
        return storeOpener(target, {site, label});
    };
    return plan;
}

} // namespace keeper
