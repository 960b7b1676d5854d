#pragma once
// Makes a shortcut (a desktop entry) to a program, a file, a folder or an address.
#include <QDialog>

class QLineEdit;
class QPushButton;

class fNewShortcut : public QDialog {
    Q_OBJECT
public:
    fNewShortcut(const QString& folder, QWidget* parent = nullptr);

    QLineEdit* txtTarget = nullptr;
    QLineEdit* txtName = nullptr;
    QPushButton* cmdBrowseFile = nullptr;
    QPushButton* cmdBrowseFolder = nullptr;
    QPushButton* cmdOk = nullptr;
    QPushButton* cmdCancel = nullptr;

    // The file made by the last OK (empty when none).
    QString CreatedFile() const { return m_created; }

private:
    void accept() override;
    QString m_folder;
    QString m_created;
};
