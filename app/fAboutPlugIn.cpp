/*
 * Builds the window about the libraries the plug-ins use. It holds short wrapped plain-text notes,
 * each followed by link labels for a library's home page or licence, a support link and OK. The
 * window deletes itself when closed. Most links open their address in the active panel. The
 * archiver licence link opens a text file in the program's data folder, and only when that file
 * exists. The contact link runs a bug report. The settings font, the fitted size and the centring
 * on the parent are applied on the first show.
 */
#include "fAboutPlugIn.h"

#include "mForms.h"
#include "mMain.h"
#include "mSettings.h"
#include "paths/mmAppFolders.h"
#include "paths/mmFile.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

QString fAboutPlugIn::ArchiverHomePage() {
    return QStringLiteral("https://www.libarchive.org/");
}
QString fAboutPlugIn::ZipHomePage() {
    return QStringLiteral("https://libzip.org/");
}
QString fAboutPlugIn::ZipLicensePage() {
    return QStringLiteral("https://libzip.org/license/");
}
QString fAboutPlugIn::AceHomePage() {
    return QStringLiteral("https://packages.debian.org/stable/unace");
}

fAboutPlugIn::fAboutPlugIn(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("fAboutPlugIn"));
    setWindowTitle(QStringLiteral("About Plug-Ins"));
    setAttribute(Qt::WA_DeleteOnClose);

    // Note labels are plain text and wrap, so a long note grows taller instead of widening the
    // window.
    auto text = [this](const char* s) {
        auto* l = new QLabel(QLatin1String(s), this);
        l->setTextFormat(Qt::PlainText);
        l->setWordWrap(true);
        return l;
    };
    // Each link gets its object name here, so the window can be looked up by name like the other
    // forms.
    auto link = [this](const QString& s, const char* name) {
        auto* l = new LinkLabel(s, this);
        l->setObjectName(QLatin1String(name));
        return l;
    };
    lblArchiverLink = link(ArchiverHomePage(), "lblArchiverLink");
    // This label shows a caption rather than an address; clicking it opens a local file, not a web
    // page.
    lblArchiverLicense = link(QStringLiteral("Common Archivers Library License"), "lblArchiverLicense");
    lblZipLink = link(ZipHomePage(), "lblZipLink");
    lblZipLicense = link(QStringLiteral("Info-Zip License"), "lblZipLicense");
    lblAceLink = link(AceHomePage(), "lblAceLink");
    lblContact = link(SupportAddress(), "lblContact");
    cmdOK = new QPushButton(QStringLiteral("OK"), this);
    cmdOK->setObjectName(QStringLiteral("cmdOK"));
    cmdOK->setDefault(true);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(
        text("Bivantrol uses free libraries to create LHA/CAB file and extract compressed files "
             "from ZIP/LHA/ARJ/RAR/CAB/TAR files"));
    auto* row1 = new QHBoxLayout;
    row1->addWidget(lblArchiverLink);
    row1->addSpacing(16);
    row1->addWidget(lblArchiverLicense);
    row1->addStretch();
    layout->addLayout(row1);
    layout->addSpacing(8);
    layout->addWidget(text("Bivantrol uses free Info-Zip group DLL to compress files. "));
    auto* row2 = new QHBoxLayout;
    row2->addWidget(lblZipLink);
    row2->addSpacing(16);
    row2->addWidget(lblZipLicense);
    row2->addStretch();
    layout->addLayout(row2);
    layout->addSpacing(8);
    layout->addWidget(text("Bivantrol uses free UnACE.DLL to extract ACE files."));
    layout->addWidget(lblAceLink);
    layout->addSpacing(8);
    layout->addWidget(text("Please report any bug of the Plug-Ins to"));
    layout->addWidget(lblContact);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(cmdOK);
    layout->addLayout(buttons);
    // The minimum width gives the wrapped notes a width to wrap against.
    setMinimumWidth(420);

    // OK is also the cancel button (Escape).
    connect(cmdOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(lblArchiverLink, &LinkLabel::clicked, this, [] { OpenInActivePanel(ArchiverHomePage()); });
    connect(lblArchiverLicense, &LinkLabel::clicked, this, [] {
        // The licence text lives beside the program's data. When IsFilePath finds no such file,
        // the click does nothing.
        const QString license = DataFolderOf(AppFolder()) + QStringLiteral("/ArcDllSe.txt");
        if (IsFilePath(license))
            OpenInActivePanel(license);
    });
    connect(lblZipLink, &LinkLabel::clicked, this, [] { OpenInActivePanel(ZipHomePage()); });
    // Unlike the archiver licence, the zip licence is a web page.
    connect(lblZipLicense, &LinkLabel::clicked, this, [] { OpenInActivePanel(ZipLicensePage()); });
    connect(lblAceLink, &LinkLabel::clicked, this, [] { OpenInActivePanel(AceHomePage()); });
    connect(lblContact, &LinkLabel::clicked, this, [] { RunBugReport(); });
}

void fAboutPlugIn::showEvent(QShowEvent* event) {
    // One-time setup, as in the about window: later shows keep the size and position.
    if (!m_loaded) {
        m_loaded = true;
        ApplyFontToControls(this, ProgramSettings().FontName);
        adjustSize();
        CenterForm(this, parentWidget());
    }
    QDialog::showEvent(event);
}
