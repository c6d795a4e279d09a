#include "engine.h"

#include <QUuid>

namespace store {

SqlConnection::SqlConnection(const QString& driver)
    : name_("quar-store-" + QUuid::createUuid().toString(QUuid::WithoutBraces)) {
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
