#include "bench_dialogs.h"

#include "figure.h"

namespace bench {

BenchDialogs::BenchDialogs() {
    if (!m_dir.isValid())
        throw BenchFailure("cannot create a temporary directory: " +
                           m_dir.errorString().toStdString());
}

QString BenchDialogs::savePath() const {
    return m_dir.filePath(QStringLiteral("upload.txt"));
}

void BenchDialogs::message(QWidget*, const QString& text, const QString&) {
    // Stamped first: the time of the message is what the figures measure to.
    const auto at = sim::Clock::now();
    m_messages.push_back({text, at});
}

bool BenchDialogs::confirm(QWidget*, const QString& text) {
    m_messages.push_back({text, sim::Clock::now()});
    return true;
}

std::optional<QString> BenchDialogs::saveFile(QWidget*, const ui::SaveRequest&) {
    return savePath();
}

std::optional<QString> BenchDialogs::newPasswordAgain(QWidget*) {
    m_messages.push_back({QStringLiteral("(the new password asked again)"), sim::Clock::now()});
    return std::nullopt;
}

} // namespace bench
