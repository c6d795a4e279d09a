/*
 * Puts a record store behind the keeper interface that a collection works with, translating starts
 * and results between the two. A collection goes through begin(), add() and then commit() or
 * rollback(). A successful commit() leaves the collection's number in m_committed, which
 * readBack(), markCleared() and markVerified() rely on, so they belong after it.
 */
#include "store_keeper.h"

namespace keeper {

StoreKeeper::StoreKeeper(std::unique_ptr<store::RecordStore> store, KeeperSite site)
    : m_store(std::move(store)), m_site(std::move(site)) {}

QString StoreKeeper::shown() const {
    return m_store->shown();
}

// Shared by begin() and recordFailure(), so a failure is recorded with the same site, label,
// identification, port and start time as the collection itself.
store::CollectionStart StoreKeeper::startOf(const ops::KeeperStart& start) const {
    return {{m_site.site, m_site.label, start.identification},
            start.port,
            start.startedUtc,
            start.driftSeconds};
}

QString StoreKeeper::begin(const ops::KeeperStart& start) {
    const store::Began began = m_store->begin(startOf(start));
    // Collection 0 means that nothing was begun; the empty string tells the caller that all went
    // well.
    return began.collection != 0 ? QString() : began.reason;
}

ops::KeeperAdded StoreKeeper::add(const QList<QByteArray>& held, const QDateTime& collectedUtc) {
    const store::Added added = m_store->add(held, collectedUtc);
    return {added.ok, added.added, added.reason};
}

ops::KeeperCommit StoreKeeper::commit() {
    const store::CommitOutcome outcome = m_store->commit();
    using From = store::CommitOutcome::Result;
    using To = ops::KeeperCommit::Result;
    switch (outcome.result) {
    case From::Committed:
        m_committed = outcome.collection;
        return {To::Committed, outcome.added, {}};
    // Kept apart from Failed, so the caller can tell an outcome nobody knows from a plain failure.
    // Neither sets m_committed.
    case From::Unknown:
        return {To::Unknown, 0, outcome.reason};
    case From::Failed:
        break;
    }
    return {To::Failed, 0, outcome.reason};
}

void StoreKeeper::rollback() {
    m_store->rollback();
}

ops::KeeperReadBack StoreKeeper::readBack() {
    const store::ReadBack back = m_store->readBack(m_committed);
    ops::KeeperReadBack read{back.ok, {}, back.reason};
    read.records.reserve(back.records.size());
    for (const store::StoredRecord& r : back.records)
        read.records.append(r.bytes);
    return read;
}

QString StoreKeeper::markCleared() {
    return m_store->markCleared(m_committed).reason;
}

QString StoreKeeper::markVerified() {
    return m_store->markVerified(m_committed).reason;
}

QString StoreKeeper::recordFailure(const ops::KeeperStart& start, const QString& step,
                                   const QString& reason) {
    return m_store->recordFailure(startOf(start), step, reason).reason;
}

ops::KeeperOpener storeOpener(store::StoreTarget target, KeeperSite site,
                              store::StoreOptions options) {
    // Captures by value, so the opener can be called later and on another thread; each call opens
    // a store of its own. The site is copied into the keeper, which leaves the opener usable
    // again.
    return [target = std::move(target), site = std::move(site), options] {
        store::RecordStore::Opened opened = store::RecordStore::open(target, options);
        if (!opened.store)
            return ops::KeeperOpened{nullptr, opened.reason};
        return ops::KeeperOpened{std::make_unique<StoreKeeper>(std::move(opened.store), site), {}};
    };
}

} // namespace keeper
