// One collection into a record store, in a process of its own: the store
// suite runs it under a file size limit, for a disk that fills mid-commit.
//   quar-store-writer DB LABEL COUNT SIZE
// Prints the outcome's reason; exits 0 only when the collection committed.

#include "record_store.h"

#include <QCoreApplication>
#include <QTextStream>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 5)
        return 2;
    QTextStream out(stdout);
    auto opened = store::RecordStore::open(args[1]);
    if (!opened.store) {
        out << opened.reason << "\n";
        return 1;
    }
    store::CollectionStart start{
        {"site", args[2], "ID"}, "/dev/pty", QDateTime::currentDateTimeUtc(), {}};
    QList<QByteArray> records;
    for (int i = 0; i < args[3].toInt(); ++i)
        records.append(QByteArray(args[4].toInt(), char('a' + i % 26)) + QByteArray::number(i));
    const store::Began began = opened.store->begin(start);
    if (began.collection == 0) {
        out << began.reason << "\n";
        return 1;
    }
    if (const store::Added added = opened.store->add(records, start.startedUtc); !added.ok) {
        out << added.reason << "\n";
        return 1;
    }
    const store::CommitOutcome outcome = opened.store->commit();
    out << outcome.reason << "\n";
    return outcome.result == store::CommitOutcome::Result::Committed ? 0 : 1;
}
