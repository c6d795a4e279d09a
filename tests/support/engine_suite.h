#pragma once

// What the record store's suites share: a folder of their own, one
// PostgreSQL server for the suite (it must start where one is installed;
// its cases are skipped where none is), and a fresh database of either
// engine for each case.

#include "raw_db.h"

#include <QObject>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

namespace testdb {

class EngineSuite : public QObject {
protected:
    explicit EngineSuite(QString prefix) : prefix_(std::move(prefix)) {}

    // The data rows of a case run on both engines.
    static void engines() {
        QTest::addColumn<QString>("engine");
        QTest::newRow("sqlite") << "sqlite";
        QTest::newRow("postgres") << "postgres";
    }

    // For initTestCase: why the suite cannot run, or empty.
    QString setUpSuite() {
        if (!folder_.isValid())
            return "no temporary folder";
        server_ = std::make_unique<PostgresServer>();
        if (!PostgresServer::binDir().isEmpty() && !server_->started())
            return server_->reason();
        return {};
    }
    void tearDownSuite() { server_.reset(); }

    // A fresh database of `engine` (on `server`, or the suite's own); empty
    // when the server could not be had.
    QString freshTarget(const QString& engine, PostgresServer* server = nullptr) {
        ++databases_;
        return freshDatabase(engine, prefix_ + QString::number(databases_), folder_,
                             server ? *server : *server_);
    }

    QTemporaryDir folder_;
    std::unique_ptr<PostgresServer> server_;
    int databases_ = 0; // made so far: a suite's own files number on from here

private:
    QString prefix_;
};

} // namespace testdb

// A fresh database of engine in target, or the case skipped without a server.
#define FRESH(engine, target)                                                                      \
    const QString target = freshTarget(engine);                                                    \
    if (target.isEmpty())                                                                          \
        QSKIP(qPrintable("no PostgreSQL server: " + server_->reason()));
