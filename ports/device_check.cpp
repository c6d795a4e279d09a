#include "device_check.h"

#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstring>

#ifndef Q_OS_WIN
#include <sys/stat.h>
#endif

namespace ports {

QString characterDeviceProblem(const QString& device) {
#ifdef Q_OS_WIN
    Q_UNUSED(device);
    return {};
#else
    if (!QFileInfo(device).isAbsolute())
        return QStringLiteral("not a path: a serial device is a path such as /dev/ttyUSB0");
    struct stat info {};
    if (::stat(QFile::encodeName(device).constData(), &info) != 0)
        return QString::fromLocal8Bit(std::strerror(errno));
    if (S_ISDIR(info.st_mode))
        return QStringLiteral("it is a folder");
    if (!S_ISCHR(info.st_mode))
        return QStringLiteral("it is not a character device");
    return {};
#endif
}

} // namespace ports
