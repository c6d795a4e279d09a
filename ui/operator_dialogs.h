#pragma once

// The seam through which the window asks and tells the operator. The
// utility uses WidgetDialogs; tests answer through their own implementation.

#include <QString>
#include <memory>
#include <optional>

class QFileDialog;
class QWidget;

namespace ui {

inline constexpr char applicationTitle[] = "QUAR ZT";

struct SaveRequest {
    QString folder; // where the dialog starts; empty: the platform's choice
    QString defaultSuffix = QStringLiteral("txt");
    QString fileName = QStringLiteral("upload.txt");
    QString filter = QStringLiteral("Text (*.txt)");
    bool confirmOverwrite = true;
};

class OperatorDialogs {
public:
    virtual ~OperatorDialogs() = default;
    // A modal box with one OK button; returns when the operator closed it.
    // detail: more for whoever wants it (the box's detailed text), plain
    // lines; empty for none.
    virtual void message(QWidget* parent, const QString& text, const QString& detail) = 0;
    // OK and Cancel; true only for OK.
    virtual bool confirm(QWidget* parent, const QString& text) = 0;
    // The chosen path, or nothing when the operator cancelled.
    virtual std::optional<QString> saveFile(QWidget* parent, const SaveRequest& request) = 0;
    // The new password typed a second time, masked as in its box; nothing
    // when the operator cancelled.
    virtual std::optional<QString> newPasswordAgain(QWidget* parent) = 0;
};

class WidgetDialogs final : public OperatorDialogs {
public:
    WidgetDialogs();
    ~WidgetDialogs() override;
    WidgetDialogs(const WidgetDialogs&) = delete;
    WidgetDialogs& operator=(const WidgetDialogs&) = delete;

    void message(QWidget* parent, const QString& text, const QString& detail) override;
    bool confirm(QWidget* parent, const QString& text) override;
    std::optional<QString> saveFile(QWidget* parent, const SaveRequest& request) override;
    std::optional<QString> newPasswordAgain(QWidget* parent) override;

private:
    // One for as long as these dialogs serve the window: Qt keeps some state
    // for every file dialog made and never gives it back.
    std::unique_ptr<QFileDialog> m_saveDialog;
};

} // namespace ui
