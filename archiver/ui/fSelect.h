#pragma once
// The file chooser of the packing dialog: a folder panel in which the user
// selects the files and folders to pack.
#include <QDialog>

class BivFolderBrowser;
class QPushButton;

class fSelect : public QDialog {
    Q_OBJECT
public:
    // folder: where to start (empty: the home folder).
    explicit fSelect(const QString& folder, QWidget* parent = nullptr);
    ~fSelect() override;

    QString Folder() const { return m_folder; }
    // The chosen names, each followed by CR LF, relative to Folder.
    QString FileList() const { return m_fileList; }
    bool Canceled() const { return m_canceled; }

    BivFolderBrowser* panel;
    QPushButton* cmdOK;
    QPushButton* cmdCancel;

private:
    void notifySelection(int count);
    void updateOk();
    QString m_folder, m_fileList;
    bool m_canceled = true;
    bool m_loaded = false;
};
