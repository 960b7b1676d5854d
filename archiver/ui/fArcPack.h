#pragma once
// The packing dialog: creates a ZIP, LHA or CAB archive from files and folders,
// or adds files to the archive open in the browser.
#include <QDialog>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QListWidget;
class QPushButton;

class fArcPack : public QDialog {
    Q_OBJECT
public:
    // Works on ArcFile, ArcDir and ArcList; addOnly keeps the archive as it is named.
    explicit fArcPack(bool addOnly, QWidget* parent = nullptr);

    bool AddOnly() const { return m_addOnly; }
    bool Canceled() const { return m_canceled; }
    // The packer chosen: a writer bit, 0 when none.
    int Packer() const;

    QComboBox* cmbPacker;
    QComboBox* cmbAction;
    QComboBox* cmbLevel;
    QCheckBox* chkArc[5];
    QLineEdit* txtArcFile;
    QPushButton* cmdArcFile;
    QListWidget* lstArcList;
    QPushButton* cmdArcList;
    QPushButton* cmdOk;
    QPushButton* cmdCancel;

    // The command texts the packers are run with, for the options shown.
    QString ZipCommand() const;
    QString LhaCommand() const;
    QString CabCommand() const;

private:
    void fillList();
    void refresh();
    void packerChanged();
    void browseArchive();
    void browseNames();
    void ok();
    bool m_addOnly;
    bool m_canceled = true;
    bool m_refreshing = false;
};

// Drops the archive's own name from the lines after the first of a name list.
QString WithoutArchiveName(const QString& list, const QString& archiveName);
