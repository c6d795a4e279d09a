#include "desktop_identity.h"

#include <QGuiApplication>
#include <QString>

namespace ui {

QIcon applicationIcon() {
    QIcon icon;
    for (const int size : {16, 22, 24, 32, 48, 64, 128, 256})
        icon.addFile(QStringLiteral(":/quar-zt/icons/%1/quar-zt.png").arg(size), QSize(size, size));
    return icon;
}

void setDesktopIdentity() {
    QGuiApplication::setWindowIcon(applicationIcon());
    // packaging/quar-zt.desktop, without its suffix.
    QGuiApplication::setDesktopFileName(QStringLiteral("quar-zt"));
}

} // namespace ui
