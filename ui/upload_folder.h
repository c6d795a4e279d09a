#pragma once

// Where the upload file goes: the folder the save dialog starts in, which is
// the one the last upload went to, and the check that a chosen folder can
// take a new file before the reader is contacted.

#include <QSettings>
#include <QString>
#include <memory>
#include <optional>

class QWidget;

namespace ui {

class OperatorDialogs;

class UploadFolder {
public:
    // Remembers the folder for this run only.
    UploadFolder() = default;
    // Remembers it across runs too, under "upload/folder" in settings.
    explicit UploadFolder(std::unique_ptr<QSettings> settings);

    // The folder used last while it still exists; else the documents folder,
    // or the home folder when there is none.
    QString start() const;
    void remember(const QString& folder);

private:
    std::unique_ptr<QSettings> m_settings;
    QString m_folder;
};

// Shows the save dialog until the operator picks a file that can be
// written (a plain file or none, in a folder that can take a new one), and
// remembers that folder; nothing when the operator cancels. A refused folder
// or file is named in a message, and the dialog comes again.
std::optional<QString> chooseUploadFile(OperatorDialogs& dialogs, QWidget* parent,
                                        UploadFolder& folder);

} // namespace ui
