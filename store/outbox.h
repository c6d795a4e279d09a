#pragma once

// The outbox: a site's own store (an SQLite file, most often) handing its
// collections and their records on to a central server. Each collection
// goes in one server transaction, and is marked as pushed in the local
// store only after that commit; the server's unique keys make a collection
// pushed again (after a lost answer, or the server gone away midway) store
// nothing twice.

#include "record_store.h"

#include <functional>

namespace store {

struct PushOptions {
    // Asked after each collection's server commit, before the local mark:
    // false stops the push there, as a lost answer would. For tests.
    std::function<bool(qint64 collection)> afterServerCommit;
};

struct Pushed {
    bool ok = false;
    qint64 collections = 0; // pushed (or pushed again with new flags) this time
    qint64 records = 0;     // of those, as the local store holds them
    QString reason;
};

Pushed pushOutbox(RecordStore& local, RecordStore& server, const PushOptions& options = {});

} // namespace store
