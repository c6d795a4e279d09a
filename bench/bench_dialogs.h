#pragma once

// The operator as the bench plays it: every message is noted with the time
// it was given, every question is answered OK, and uploads go to a file in a
// temporary directory that lives as long as this object.

#include "operator_dialogs.h"
#include "sim_reader.h"

#include <QTemporaryDir>
#include <vector>

namespace bench {

class BenchDialogs final : public ui::OperatorDialogs {
public:
    struct Message {
        QString text;
        sim::Clock::time_point at;
    };

    BenchDialogs();

    const std::vector<Message>& messages() const { return m_messages; }
    void forgetMessages() { m_messages.clear(); }
    QString savePath() const;

    void message(QWidget* parent, const QString& text, const QString& detail) override;
    bool confirm(QWidget* parent, const QString& text) override;
    std::optional<QString> saveFile(QWidget* parent, const ui::SaveRequest& request) override;
    // The bench sets no password: asked, it cancels.
    std::optional<QString> newPasswordAgain(QWidget* parent) override;

private:
    QTemporaryDir m_dir;
    std::vector<Message> m_messages;
};

} // namespace bench
