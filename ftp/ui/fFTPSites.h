#pragma once
// The site manager: a tree of folders and saved FTP sites kept in the site file, a
// form for the selected site, and "&Connect", which writes the site into the shared
// connection settings.
#include "FTPSettings.h"
#include "mSiteFile.h"

#include <QDialog>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

class fFTPSites : public QDialog {
    Q_OBJECT
public:
    explicit fFTPSites(FTPSettings& settings, QWidget* parent = nullptr);
    bool Canceled = false;
    // Configuring only: no "&Connect".
    void SetConnectVisible(bool on);
    // Removes a node with everything below it.
    void TvDelete(QTreeWidgetItem* node);
    QTreeWidget* Tree() const { return TV1; }

protected:
    void showEvent(QShowEvent* e) override;

private:
    void load();
    QTreeWidgetItem* addNode(QTreeWidgetItem* parent, const SiteNode& n);
    QTreeWidgetItem* findKey(const QString& key) const;
    bool hasText(const QString& text) const;
    int nodeCount() const;
    void showNode(QTreeWidgetItem* node);
    void storeNode(QTreeWidgetItem* node);
    void check();
    // The site's character set in the choice (empty: UTF-8), and the choice as stored.
    void showCharset(const QString& name);
    QString chosenCharset() const;
    // Where a new folder or site goes: the selected folder, or the selected site's folder.
    QTreeWidgetItem* newNodeParent() const;
    void newFolder();
    void newSite();
    void deleteNode();
    void save();
    void connectClicked();

    FTPSettings& m_s;
    bool m_loaded = false;
    QTreeWidget* TV1;
    QLineEdit *txtName, *txtHost, *txtUser, *txtPassword, *txtFolder, *txtPort, *txtWait, *txtKeyFile;
    QCheckBox *chkAnonymous, *chkSavePassword, *chkPassive;
    QComboBox *cmbProtocol, *cmbCharset;
    QPushButton *cmdNewFolder, *cmdNewSite, *cmdDelete, *cmdSave, *cmdConnect, *cmdCancel, *cmdHelp;
};
