#pragma once

// The collection's keeper over the record store: one store connection,
// opened on the thread that collects the reader and used there only.

#include "record_keeper.h"
#include "record_store.h"
#include "store_target.h"

#include <memory>

namespace keeper {

// Who the records are stored under, besides what the reader says.
struct KeeperSite {
    QString site;
    QString label; // the reader's (or its cradle's)
};

class StoreKeeper final : public ops::RecordKeeper {
public:
    explicit StoreKeeper(std::unique_ptr<store::RecordStore> store, KeeperSite site);

    QString shown() const override;
    QString begin(const ops::KeeperStart& start) override;
    ops::KeeperAdded add(const QList<QByteArray>& held, const QDateTime& collectedUtc) override;
    ops::KeeperCommit commit() override;
    void rollback() override;
    ops::KeeperReadBack readBack() override;
    QString markCleared() override;
    QString markVerified() override;
    QString recordFailure(const ops::KeeperStart& start, const QString& step,
                          const QString& reason) override;

private:
    store::CollectionStart startOf(const ops::KeeperStart& start) const;

    std::unique_ptr<store::RecordStore> m_store;
    KeeperSite m_site;
    qint64 m_committed = 0; // the last collection committed
};

// Opens the store for one collection, on the calling thread.
ops::KeeperOpener storeOpener(store::StoreTarget target, KeeperSite site,
                              store::StoreOptions options = {});

} // namespace keeper
