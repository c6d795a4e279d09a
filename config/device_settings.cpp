#include "device_settings.h"

#include "settings_keys.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

namespace config {

QString rememberedDevice(const QSettings& settings, int port) {
    return settings.value(keys::port(port)).toString().trimmed();
}

// Written as the system writes paths (a person may edit the file); read in
// either form.
void rememberDevice(QSettings& settings, int port, const QString& device) {
    settings.setValue(keys::port(port), QDir::toNativeSeparators(device));
    settings.sync();
}

QString readerDevice(const QSettings& settings, const QString& name) {
    return settings.value(keys::reader(name)).toString().trimmed();
}

QStringList readerNames(const QSettings& settings) {
    const QString section = keys::reader(QString());
    QStringList names;
    for (const QString& key : settings.allKeys()) {
        if (key.startsWith(section) && settings.value(key).typeId() == QMetaType::QString) {
            const QString name = key.mid(section.size());
            if (!readerDevice(settings, name).isEmpty())
                names << name;
        }
    }
    return names;
}

namespace {
// The file itself: QSettings says "access error" for every cause, and says
// anything at all only to the first reader of the file in a process.
QString fileProblem(const QString& path) {
    const QFileInfo info(path);
    if (!info.exists())
        return {};
    if (info.isDir())
        return QStringLiteral("it is a folder, not a file");
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("it cannot be read: %1").arg(file.errorString());
    // The INI reader passes over what it cannot make sense of, binary data
    // included, and drops bytes that are not UTF-8 from a value: what is
    // left may name another device.
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return QStringLiteral("it cannot be read: %1").arg(file.errorString());
    // What Notepad's "Unicode" and older PowerShell write; the INI reader
    // takes it for other bytes.
    if (bytes.startsWith("\xff\xfe") || bytes.startsWith("\xfe\xff"))
        return QStringLiteral("it is saved as UTF-16 (\"Unicode\") text; save it as UTF-8 "
                              "(in Notepad: Save As, Encoding UTF-8)");
    // A UTF-8 byte-order mark, as older Notepad and PowerShell write it, is
    // UTF-8: the INI reader passes over it, as the conversion does.
    if (bytes.startsWith("\xef\xbb\xbf"))
        bytes.remove(0, 3);
    if (bytes.contains('\0'))
        return QStringLiteral("it holds binary data, not text");
    const QString text = QString::fromUtf8(bytes);
    if (text.toUtf8() != bytes)
        return QStringLiteral("it holds bytes that are not UTF-8 text");
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString line = lines[i].trimmed();
        const bool fits = line.isEmpty() || line.startsWith(QLatin1Char(';')) ||
                          (line.startsWith(QLatin1Char('[')) && line.contains(QLatin1Char(']'))) ||
                          line.contains(QLatin1Char('='));
        if (!fits)
            return QStringLiteral("line %1 is none of key=value, [section] or ; comment")
                .arg(i + 1);
    }
    return {};
}

// Why the value at key cannot name one device, or the file cannot be read.
QString keyProblem(const QSettings& settings, const QString& key) {
    if (QString problem = fileProblem(settings.fileName()); !problem.isEmpty())
        return problem;
    const QString name = key.section(QLatin1Char('/'), 1);
    const bool remembered = settings.contains(key); // reads the section first
    switch (settings.status()) {
    case QSettings::NoError:
        break;
    case QSettings::AccessError:
        return QStringLiteral("it cannot be read");
    case QSettings::FormatError:
        return QStringLiteral("it is not a settings file in INI format");
    }
    if (!remembered)
        return {};
    const QVariant value = settings.value(key);
    if (value.typeId() == QMetaType::QStringList)
        return QStringLiteral("%1 holds a list (%2), not one device path; put a path with a "
                              "comma in double quotes")
            .arg(name, value.toStringList().join(QStringLiteral(", ")));
    if (value.typeId() != QMetaType::QString)
        return QStringLiteral("%1 holds no device path").arg(name);
    return {};
}
} // namespace

QString settingsProblem(const QSettings& settings, int port) {
    return keyProblem(settings, keys::port(port));
}

QString readerProblem(const QSettings& settings, const QString& name) {
    return keyProblem(settings, keys::reader(name));
}

} // namespace config
