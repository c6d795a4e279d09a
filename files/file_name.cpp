#include "file_name.h"

#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>

namespace files {

namespace {
const QRegularExpression& anyPlaceholder() {
    static const QRegularExpression re(QStringLiteral("\\{[^{}]*\\}"));
    return re;
}

bool known(QStringView placeholder) {
    for (const char* name : {"{reader}", "{id}", "{port}", "{date}", "{time}"}) {
        if (placeholder == QLatin1String(name))
            return true;
    }
    return false;
}

// A leading dot would hide the file.
QString unhidden(QString part) {
    if (part.startsWith(QLatin1Char('.')))
        part[0] = QLatin1Char('_');
    return part;
}

// A reader's label, as the names have always held it: no folder
// separators, no control characters, and on Windows nothing else Windows
// refuses.
QString labelInName(QString label) {
    for (QChar& ch : label) {
        if (ch == QLatin1Char('/') || ch == QLatin1Char('\\') || ch.unicode() < 0x20 ||
            ch.unicode() == 0x7F)
            ch = QLatin1Char('_');
#ifdef Q_OS_WIN
        if (QStringView(u":*?\"<>|").contains(ch))
            ch = QLatin1Char('_');
#endif
    }
    label = unhidden(label);
    return label.isEmpty() ? QStringLiteral("reader") : label;
}

// Windows takes these for a device in every folder, in any case and with
// any extension ("nul.txt", "COM1 .csv").
bool windowsDevice(const QString& part) {
    QString base = part.section(QLatin1Char('.'), 0, 0);
    while (base.endsWith(QLatin1Char(' ')))
        base.chop(1);
    base = base.toUpper();
    for (const char* name : {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"}) {
        if (base == QLatin1String(name))
            return true;
    }
    return base.size() == 4 &&
           (base.startsWith(QLatin1String("COM")) || base.startsWith(QLatin1String("LPT"))) &&
           base[3] >= QLatin1Char('1') && base[3] <= QLatin1Char('9');
}

// What came from outside the program (a reader's answer, a device's name)
// in a name that the same file keeps on a Windows share: printable ASCII
// without what either system refuses, never a device's name, and no dot at
// the end, which Windows drops. The same on every system.
QString portable(const QString& text, qsizetype most) {
    QString part = text.trimmed();
    for (QChar& ch : part) {
        if (ch.unicode() < 0x20 || ch.unicode() > 0x7E || QStringView(u"/\\:*?\"<>|").contains(ch))
            ch = QLatin1Char('_');
    }
    part = unhidden(part.left(most).trimmed());
    if (part.endsWith(QLatin1Char('.')))
        part.back() = QLatin1Char('_');
    if (windowsDevice(part))
        part.prepend(QLatin1Char('_'));
    return part;
}

QString portInName(const QString& device) {
    const QString part = portable(QFileInfo(device).fileName(), -1);
    return part.isEmpty() ? QStringLiteral("port") : part;
}
} // namespace

QString defaultNameTemplate(RecordFormat format) {
    return format == RecordFormat::Csv ? QStringLiteral("{reader}-{date}-{time}.csv")
                                       : QStringLiteral("{reader}-{date}-{time}.txt");
}

QString unknownPlaceholder(const QString& nameTemplate) {
    for (auto it = anyPlaceholder().globalMatch(nameTemplate); it.hasNext();) {
        const QString found = it.next().captured();
        if (!known(found))
            return found;
    }
    return {};
}

QString knownPlaceholders() {
    return QStringLiteral("{reader}, {id}, {port}, {date} and {time}");
}

bool namesId(const QString& nameTemplate) {
    return nameTemplate.contains(QLatin1String("{id}"));
}

QString idInName(const QByteArray& identification) {
    const QString part = portable(QString::fromLatin1(identification), kIdInNameMost);
    return part.isEmpty() ? QStringLiteral("unidentified") : part;
}

QString fileNameFrom(const QString& nameTemplate, const NameFields& fields) {
    QString name;
    qsizetype from = 0;
    for (auto it = anyPlaceholder().globalMatch(nameTemplate); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        name += QStringView(nameTemplate).mid(from, m.capturedStart() - from);
        from = m.capturedEnd();
        const QString placeholder = m.captured();
        if (placeholder == QLatin1String("{reader}"))
            name += labelInName(fields.reader);
        else if (placeholder == QLatin1String("{id}"))
            name += idInName(fields.id);
        else if (placeholder == QLatin1String("{port}"))
            name += portInName(fields.port);
        else if (placeholder == QLatin1String("{date}"))
            name += fields.at.toString(QStringLiteral("yyyyMMdd"));
        else if (placeholder == QLatin1String("{time}"))
            name += fields.at.toString(QStringLiteral("HHmmss"));
        else
            name += placeholder;
    }
    name += QStringView(nameTemplate).mid(from);
    return name;
}

namespace {
// A known part of a name as a pattern: a next free name puts "-N" before a
// dot (or at the end), so one may stand before any of them.
QString loosely(const QString& part) {
    QString pattern;
    for (const QChar ch : part) {
        if (ch == QLatin1Char('.'))
            pattern += QStringLiteral("(?:-[0-9]+)?");
        pattern += QRegularExpression::escape(QString(ch));
    }
    return pattern;
}
} // namespace

bool mayBeNamedFrom(const QString& fileName, const QString& nameTemplate,
                    const NameFields& fields) {
    QString pattern;
    qsizetype from = 0;
    for (auto it = anyPlaceholder().globalMatch(nameTemplate); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        pattern += loosely(nameTemplate.mid(from, m.capturedStart() - from));
        from = m.capturedEnd();
        // Any identification: whatever it holds, dots and dashes included.
        pattern += m.captured() == QLatin1String("{id}")
                       ? QStringLiteral(".+")
                       : loosely(fileNameFrom(m.captured(), fields));
    }
    pattern += loosely(nameTemplate.mid(from));
    QRegularExpression::PatternOptions options = QRegularExpression::DotMatchesEverythingOption;
    QString name = fileName;
#ifdef Q_OS_WIN
    // One file whatever the case, and whatever dots and spaces end its name.
    options |= QRegularExpression::CaseInsensitiveOption;
    while (name.endsWith(QLatin1Char('.')) || name.endsWith(QLatin1Char(' ')))
        name.chop(1);
#endif
    const QRegularExpression made(QStringLiteral("^%1(?:-[0-9]+)?(?:\\..*)?$").arg(pattern),
                                  options);
    return made.match(name).hasMatch();
}

QString longestFileNameFrom(const QString& nameTemplate, NameFields fields) {
    fields.id = QByteArray(kIdInNameMost, 'x');
    return fileNameFrom(nameTemplate, fields);
}

QString temporaryBeside(const QString& folder, const QString& fileName) {
    static const char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    QString tag;
    for (int i = 0; i < 6; ++i)
        tag += QLatin1Char(kLetters[QRandomGenerator::global()->bounded(36)]);
    return folder + QStringLiteral("/.%1.%2.part").arg(fileName.left(200), tag);
}

} // namespace files
