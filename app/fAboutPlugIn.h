#pragma once
// The window about the libraries the plug-ins use; a child of the main window, not
// modal.
#include <QDialog>

class LinkLabel;
class QLabel;
class QPushButton;

class fAboutPlugIn : public QDialog {
    Q_OBJECT
public:
    explicit fAboutPlugIn(QWidget* parent = nullptr);

    LinkLabel* lblArchiverLink = nullptr;
    LinkLabel* lblArchiverLicense = nullptr;
    LinkLabel* lblZipLink = nullptr;
    LinkLabel* lblZipLicense = nullptr;
    LinkLabel* lblAceLink = nullptr;
    LinkLabel* lblContact = nullptr;
    QPushButton* cmdOK = nullptr;

    // The addresses the links open.
    static QString ArchiverHomePage();
    static QString ZipHomePage();
    static QString ZipLicensePage();
    static QString AceHomePage();

protected:
    void showEvent(QShowEvent* event) override;

private:
    bool m_loaded = false;
};
