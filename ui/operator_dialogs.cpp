#include "operator_dialogs.h"

#include "password_rule.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QVBoxLayout>
#include <QWindow>

namespace ui {

namespace {
// Messages join their lines with a CR, which a label would not break on.
QString displayed(QString text) {
    return text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
}

QMessageBox::StandardButton ask(QWidget* parent, const QString& text,
                                QMessageBox::StandardButtons buttons,
                                const QString& detail = QString()) {
    QMessageBox box(QMessageBox::NoIcon, QString::fromLatin1(applicationTitle), displayed(text),
                    buttons, parent);
    box.setTextFormat(Qt::PlainText);
    // Where there is a choice, Enter and Escape both mean Cancel: the one
    // question asked is whether to erase the reader.
    const QMessageBox::StandardButton safe =
        buttons.testFlag(QMessageBox::Cancel) ? QMessageBox::Cancel : QMessageBox::Ok;
    box.setDefaultButton(safe);
    box.setEscapeButton(safe);
    if (!detail.isEmpty())
        box.setDetailedText(detail);
    return static_cast<QMessageBox::StandardButton>(box.exec());
}
} // namespace

void WidgetDialogs::message(QWidget* parent, const QString& text, const QString& detail) {
    ask(parent, text, QMessageBox::Ok, detail);
}

bool WidgetDialogs::confirm(QWidget* parent, const QString& text) {
    return ask(parent, text, QMessageBox::Ok | QMessageBox::Cancel) == QMessageBox::Ok;
}

WidgetDialogs::WidgetDialogs() = default;
WidgetDialogs::~WidgetDialogs() = default;

std::optional<QString> WidgetDialogs::saveFile(QWidget* parent, const SaveRequest& request) {
    if (!m_saveDialog) {
        m_saveDialog = std::make_unique<QFileDialog>();
        m_saveDialog->setWindowModality(Qt::ApplicationModal);
    }
    QFileDialog& dialog = *m_saveDialog;
    // Kept above the window without the window owning it, since it outlives
    // each show.
    if (parent) {
        dialog.winId();
        dialog.windowHandle()->setTransientParent(parent->window()->windowHandle());
    }
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setDefaultSuffix(request.defaultSuffix);
    dialog.setNameFilter(request.filter);
    dialog.setOption(QFileDialog::DontConfirmOverwrite, !request.confirmOverwrite);
    if (!request.folder.isEmpty())
        dialog.setDirectory(request.folder);
    dialog.selectFile(request.fileName);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return dialog.selectedFiles().constFirst();
}

std::optional<QString> WidgetDialogs::newPasswordAgain(QWidget* parent) {
    QDialog dialog(parent);
    dialog.setWindowTitle(QString::fromLatin1(applicationTitle));
    auto* caption = new QLabel(QStringLiteral("Type the new password again"), &dialog);
    // As the New Password box takes it: the reader's field, masked.
    auto* entry = new QLineEdit(&dialog);
    entry->setObjectName(QStringLiteral("newPasswordAgain"));
    entry->setEchoMode(QLineEdit::Password);
    entry->setMaxLength(ops::kPasswordLength);
    caption->setBuddy(entry);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    auto* layout = new QVBoxLayout(&dialog);
    layout->addWidget(caption);
    layout->addWidget(entry);
    layout->addWidget(buttons);
    entry->setFocus();
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return entry->text();
}

} // namespace ui
