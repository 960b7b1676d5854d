#pragma once
// The extraction dialog: the target folder in a folder tree, which entries to
// extract and two options; OK runs one extraction of the archive in ArcFile.
#include "cArcSession.h"

#include <QDialog>

class BivFolderTreeView;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

class fArcUnPack : public QDialog {
    Q_OBJECT
public:
    // Extracts from the session's archive; the folder chosen becomes the session's ArcDir.
    explicit fArcUnPack(ArcSessionPtr session, QWidget* parent = nullptr);
    ~fArcUnPack() override;

    void SetFolder(const QString& path);
    // Entry names separated by CR LF.
    void SetFiles(const QString& list);

    QRadioButton* optExtract[3];
    QLineEdit* txtExtension;
    QCheckBox* chkOpt[2];
    BivFolderTreeView* tree;
    QPushButton* cmdNewFolder;
    QLabel* lblFolder;
    QPushButton* cmdOK;
    QPushButton* cmdCancel;

private:
    ArcSessionPtr m_session;
    void selectionChanged();
    void newFolder();
    void ok();
};

// The new-folder dialog of the extraction dialog.
class fArcNewFolder : public QDialog {
    Q_OBJECT
    Q_PROPERTY(QString NewFolder READ NewFolder)
public:
    fArcNewFolder(const QString& folder, QWidget* parent = nullptr);
    QString NewFolder() const { return m_new; }

private:
    QString m_folder, m_new;
};
