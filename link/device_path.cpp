#include "device_path.h"

#include <QDir>
#include <QFileInfo>

namespace serial {

QString devicePath(const QString& name) {
#ifdef Q_OS_WIN
    return name;
#else
    if (name.isEmpty())
        return {};
    const bool path = name.startsWith(QLatin1Char('/')) || name.startsWith(QLatin1String("./")) ||
                      name.startsWith(QLatin1String("../"));
    const QFileInfo info(path ? name : QStringLiteral("/dev/") + name);
    const QString canonical = info.canonicalFilePath();
    if (!canonical.isEmpty())
        return canonical;
    return QDir::cleanPath(info.absoluteFilePath());
#endif
}

} // namespace serial
