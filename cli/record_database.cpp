#include "record_database.h"

#include "platform_words.h"
#include "record_store.h"
#include "store_keeper.h"
#include "store_target.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace cli {

namespace {
DatabaseRefusal usage(const QString& message) {
    return {{ops::Status::Declined, true}, message};
}

DatabaseRefusal storeError(const QString& message) {
    return {{ops::Status::FileError}, message};
}

// Beside the SQLite file, the owner's only: the records of a night whose
// database failed.
std::optional<QString> makeRescueFolder(const QString& file, QString& problem) {
    const QString folder = QFileInfo(file).absoluteFilePath() + QStringLiteral(".rescue");
    const QFileInfo info(folder);
    if (info.exists() || info.isSymLink())
        return folder;
    if (!QDir().mkdir(folder)) {
        problem =
            QStringLiteral("the rescue folder %1 could not be made").arg(words::nativePath(folder));
        return std::nullopt;
    }
    QFile::setPermissions(folder,
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return folder;
}
} // namespace

std::variant<DatabasePlan, DatabaseRefusal> prepareDatabase(const CollectOptions& options) {
    const store::ParsedTarget parsed = store::parseStoreTarget(options.into);
    if (!parsed.target)
        return usage(QStringLiteral("--into: %1").arg(parsed.error));
    const store::StoreTarget& target = *parsed.target;
    const bool postgres = target.engine == store::StoreTarget::Engine::Postgres;
    // A server's records have no folder beside them: a failed night's go
    // where the user said.
    if (postgres && options.outDir.isEmpty())
        return usage(QStringLiteral("--into %1 needs --out FOLDER for the records of a "
                                    "collection the database fails")
                         .arg(target.shown));
    const store::RecordStore::Opened opened = store::RecordStore::open(target);
    if (!opened.store)
        return storeError(opened.reason);
    // A database that takes no write (locked by another program, a file
    // that may not be written) is found now, not after the readers' upload.
    const store::Began began = opened.store->begin(
        {{options.site, QString(), QByteArray()}, QString(), QDateTime::currentDateTimeUtc(), {}});
    if (began.collection == 0)
        return storeError(began.reason);
    opened.store->rollback();
    DatabasePlan plan;
    plan.shown = opened.store->shown();
    if (options.outDir.isEmpty()) {
        QString problem;
        const std::optional<QString> folder = makeRescueFolder(target.file, problem);
        if (!folder)
            return storeError(problem);
        plan.rescueFolder = *folder;
    }
    plan.keeperFor = [target, site = options.site](const QString& label) {
        return keeper::storeOpener(target, {site, label});
    };
    return plan;
}

} // namespace cli
