// For the smoke test only, never installed: copied into an installed folder,
// it shows that the folder's Qt SQL finds its SQLite driver and that the
// record store works through it (a collection with awkward bytes committed
// and read back exactly), and what the store says of PostgreSQL there.
//   quar-zt-store-probe.exe DB_FILE POSTGRES_URI
// Exit 0 when the SQLite round trip held; the PostgreSQL line is told, not
// judged.

#include "record_store.h"

#include <QCoreApplication>
#include <QSqlDatabase>
#include <QStringList>
#include <QTextStream>

#include <cstdio>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    const QStringList args = app.arguments();
    if (args.size() != 3) {
        out << "usage: quar-zt-store-probe DB_FILE POSTGRES_URI\n";
        return 2;
    }
    out << "drivers: " << QSqlDatabase::drivers().join(' ') << "\n";

    auto opened = store::RecordStore::open(args.at(1));
    if (!opened.store) {
        out << "sqlite: " << opened.reason << "\n";
        return 1;
    }
    store::RecordStore& db = *opened.store;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const store::CollectionStart start{{"probe", "cradle 1", "V1.0 probe"}, "COM5", now, 0};
    const QList<QByteArray> held{QByteArray("one\0two", 7), QByteArray("\r\n\"'\xe9\xff")};
    const store::Began began = db.begin(start);
    if (began.collection == 0) {
        out << "sqlite: " << began.reason << "\n";
        return 1;
    }
    const store::Added added = db.add(held, now);
    const store::CommitOutcome committed = db.commit();
    if (!added.ok || committed.result != store::CommitOutcome::Result::Committed) {
        out << "sqlite: " << (added.ok ? committed.reason : added.reason) << "\n";
        return 1;
    }
    const store::ReadBack back = db.readBack(began.collection);
    if (!back.ok || back.records.size() != held.size()) {
        out << "sqlite: read back " << back.records.size() << " records: " << back.reason << "\n";
        return 1;
    }
    for (qsizetype i = 0; i < held.size(); ++i) {
        if (back.records.at(i).bytes != held.at(i)) {
            out << "sqlite: record " << i + 1 << " came back as "
                << back.records.at(i).bytes.toHex() << "\n";
            return 1;
        }
    }
    out << "sqlite: " << held.size() << " records committed and read back exactly\n";

    auto postgres = store::RecordStore::open(args.at(2));
    out << "postgresql: " << (postgres.store ? QStringLiteral("connected") : postgres.reason)
        << "\n";
    return 0;
}
