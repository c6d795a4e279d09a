/*
 * Links are made by calling symlink() straight away, so the system decides whether a name is free,
 * and only EEXIST leads to a look at what is there. Each link made or adopted is remembered as the
 * encoded bytes of its path and target. The destructor compares those bytes with what the link
 * holds at that moment before it unlinks.
 */
#include "device_links.h"

#include <QDir>
#include <QFile>
#include <cerrno>
#include <climits>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace simtool {

namespace {

// Where a link leads, nothing when it is no link.
std::optional<QByteArray> linkTarget(const QByteArray& link) {
    char buf[PATH_MAX];
    const ssize_t n = ::readlink(link.constData(), buf, sizeof buf);
    if (n < 0)
        return std::nullopt;
    // readlink() writes no terminating zero, so the length must come from its result.
    return QByteArray(buf, n);
}

QString reason(int err) {
    return QString::fromLocal8Bit(std::strerror(err));
}

} // namespace

// Made absolute once, so a later change of working directory moves neither the printed paths nor
// the removal.
DeviceLinks::DeviceLinks(const QString& folder) : m_folder(QDir(folder).absolutePath()) {}

DeviceLinks::~DeviceLinks() {
    // Only what still leads where it was made to: a link put in its place
    // since belongs to someone else.
    for (const auto& [link, target] : m_made) {
        if (linkTarget(link) == target)
            ::unlink(link.constData());
    }
}

QString DeviceLinks::pathOf(const QString& name) const {
    return m_folder + QLatin1Char('/') + name;
}

std::optional<QString> DeviceLinks::add(const QString& name, const QString& target) {
    const QString path = pathOf(name);
    const QByteArray link = QFile::encodeName(path);
    const QByteArray to = QFile::encodeName(target);
    if (::symlink(to.constData(), link.constData()) == 0) {
        m_made.emplace_back(link, to);
        return std::nullopt;
    }
    // Kept at once, since later calls may overwrite errno.
    const int err = errno;
    if (err != EEXIST)
        return QStringLiteral("cannot make the link %1: %2").arg(path, reason(err));
    const auto there = linkTarget(link);
    if (!there)
        return QStringLiteral("%1 is there already and is no link; remove it or choose another "
                              "folder")
            .arg(path);
    if (*there != to)
        return QStringLiteral("%1 is there already and leads to %2; remove it or choose another "
                              "folder")
            .arg(path, QFile::decodeName(*there));
    // An adopted link is recorded like a new one, so the destructor removes it too.
    m_made.emplace_back(link, to);
    return std::nullopt;
}

} // namespace simtool
