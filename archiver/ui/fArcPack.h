#pragma once
// The packing dialog: creates a ZIP, LHA, CAB, 7z or tar archive from files and folders,
// or adds files to the archive open in the browser.
#include "cArcSession.h"

#include <QDialog>
#include <functional>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QListWidget;
class QPushButton;

class fArcPack : public QDialog {
    Q_OBJECT
public:
    // Works on the session's ArcFile, ArcDir and ArcList; addOnly keeps the archive as it is
    // named. OK starts the packing as a job in the archive's queue; done(ok) is called when it
    // has ended (the session then names the archive written).
    explicit fArcPack(bool addOnly, ArcSessionPtr session = nullptr, QWidget* parent = nullptr);
    void SetOnDone(std::function<void(bool ok)> done) { m_done = std::move(done); }
    ArcSessionPtr Session() const { return m_session; }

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
    QString TarCommand() const; // tar and 7z

private:
    void fillList();
    void refresh();
    void packerChanged();
    void browseArchive();
    void browseNames();
    void ok();
    ArcSessionPtr m_session;
    std::function<void(bool ok)> m_done;
    bool m_addOnly;
    bool m_canceled = true;
    bool m_refreshing = false;
};

// Drops the archive's own name from the lines after the first of a name list.
QString WithoutArchiveName(const QString& list, const QString& archiveName);
