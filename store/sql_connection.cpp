#include "engine.h"

namespace store {

// Named by its own address: unique among the connections alive, and its
// name goes with it. (A UUID would bring in the system's COM on Windows.)
SqlConnection::SqlConnection(const QString& driver)
    : name_(QStringLiteral("quar-store-%1").arg(quintptr(this), 0, 16)) {
    QSqlDatabase::addDatabase(driver, name_);
}

SqlConnection::~SqlConnection() {
    {
        QSqlDatabase db = QSqlDatabase::database(name_, false);
        if (db.isOpen())
            db.close();
    }
    QSqlDatabase::removeDatabase(name_);
}

} // namespace store
