#include "cradle_file.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <algorithm>
#include <chrono>

namespace simtool {

namespace {

// Long enough for a shell's emptying and writing to come as one change.
constexpr std::chrono::milliseconds kSettle{50};
// A file of anything but numbers still gives one readable line.
constexpr qsizetype kIgnoredShown = 5;
constexpr qsizetype kEntryShown = 20;

QString ignoredLine(const QString& file, const QStringList& ignored, int readers) {
    QStringList shown;
    for (qsizetype i = 0; i < std::min(ignored.size(), kIgnoredShown); ++i) {
        const QString& entry = ignored[i];
        shown << QLatin1Char('\'') +
                     (entry.size() > kEntryShown ? entry.left(kEntryShown) + QStringLiteral("...")
                                                 : entry) +
                     QLatin1Char('\'');
    }
    QString list = shown.join(QStringLiteral(", "));
    if (ignored.size() > kIgnoredShown)
        list += QStringLiteral(" and %1 more").arg(ignored.size() - kIgnoredShown);
    const QString readersAre = readers == 1
                                   ? QStringLiteral("the only reader is 1")
                                   : QStringLiteral("the readers are 1 to %1").arg(readers);
    return QStringLiteral("--cradles %1: ignored %2: %3").arg(file, list, readersAre);
}

} // namespace

CradleList readCradleList(const QByteArray& text, int readers) {
    static const QRegularExpression separators(QStringLiteral("[\\s,]+"));
    static const QRegularExpression digits(QStringLiteral("^[0-9]+$"));
    CradleList list;
    list.docked.assign(static_cast<size_t>(readers), false);
    for (const QString& entry : QString::fromUtf8(text).split(separators, Qt::SkipEmptyParts)) {
        bool ok = false;
        const int n = digits.match(entry).hasMatch() ? entry.toInt(&ok) : 0;
        if (ok && n >= 1 && n <= readers)
            list.docked[static_cast<size_t>(n - 1)] = true;
        else
            list.ignored << entry;
    }
    return list;
}

CradleFile::CradleFile(const QString& file,
                       const std::vector<std::unique_ptr<sim::SimReader>>& readers, Say say)
    : m_file(QFileInfo(file).absoluteFilePath()), m_readers(readers), m_say(std::move(say)) {
    m_settle.setSingleShot(true);
    m_settle.setInterval(kSettle);
    QObject::connect(&m_settle, &QTimer::timeout, [this] { reread(); });
    const auto changed = [this] { m_settle.start(); };
    QObject::connect(&m_watcher, &QFileSystemWatcher::fileChanged, changed);
    QObject::connect(&m_watcher, &QFileSystemWatcher::directoryChanged, changed);
}

std::optional<QString> CradleFile::start() {
    // The folder first: a file renamed into it after this is not missed.
    const QString folder = QFileInfo(m_file).absolutePath();
    if (!m_watcher.addPath(folder))
        return QStringLiteral("--cradles %1: cannot watch %2 for changes").arg(m_file, folder);
    reread();
    m_started = true;
    return std::nullopt;
}

void CradleFile::reread() {
    // A file put in place by a rename, or made anew, is another file to watch.
    if (QFileInfo::exists(m_file) && !m_watcher.files().contains(m_file))
        m_watcher.addPath(m_file);
    QFile f(m_file);
    QByteArray text; // missing: no reader docked, as when empty
    if (f.open(QIODevice::ReadOnly)) {
        text = f.readAll();
    } else if (QFileInfo::exists(m_file)) {
        // Half a state would be a guess: the readers stay as they are.
        if (m_unreadable != f.errorString()) {
            m_unreadable = f.errorString();
            m_say(QStringLiteral("--cradles %1: %2; the readers stay as they are")
                      .arg(m_file, m_unreadable));
        }
        return;
    }
    m_unreadable.clear();
    if (m_seen == text)
        return;
    m_seen = text;
    const CradleList list = readCradleList(text, static_cast<int>(m_readers.size()));
    if (!list.ignored.isEmpty())
        m_say(ignoredLine(m_file, list.ignored, static_cast<int>(m_readers.size())));
    apply(list);
}

void CradleFile::apply(const CradleList& list) {
    for (size_t i = 0; i < m_readers.size(); ++i) {
        sim::SimReader& reader = *m_readers[i];
        const bool docked = list.docked[i];
        if (reader.docked() == docked)
            continue;
        reader.setDocked(docked);
        // At the start the tester knows what the file says.
        if (m_started)
            m_say(QStringLiteral("reader %1: %2")
                      .arg(i + 1)
                      .arg(docked ? QStringLiteral("docked") : QStringLiteral("taken out")));
    }
}

} // namespace simtool
