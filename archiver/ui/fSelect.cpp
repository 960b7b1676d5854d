/*
 * A file-and-folder chooser: a folder-browser panel above OK and Cancel buttons. The panel reports
 * two things through signals: a change of folder goes to m_folder, and a change of selection makes
 * notifySelection rebuild m_fileList from the names that exist on disk. After either event,
 * updateOk enables OK only when that list is non-empty and m_folder is an existing folder. OK
 * clears m_canceled, takes the folder from the panel and accepts. The destructor clears m_loaded
 * before terminating the panel, so late URL notifications no longer overwrite the folder.
 */
#include "fSelect.h"

#include "mArcMain.h"

#include "BivFolderBrowser.h"
#include "icons/mmFormStyle.h"
#include "paths/mmFile.h"
#include "shell/mmWinDefs.h"

#include <QDir>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

fSelect::fSelect(const QString& folder, QWidget* parent) : QDialog(parent), m_folder(folder) {
    setObjectName(QStringLiteral("fSelect"));
    setWindowTitle(QStringLiteral("Select File or Folder"));
    setSizeGripEnabled(true);
    cmdOK = new QPushButton(QStringLiteral("&Ok"), this);
    cmdOK->setObjectName(QStringLiteral("cmdOK"));
    cmdCancel = new QPushButton(QStringLiteral("&Cancel"), this);
    cmdCancel->setObjectName(QStringLiteral("cmdCancel"));
    panel = new BivFolderBrowser(this);
    panel->setObjectName(QStringLiteral("panel"));
    // Layouts, not fixed positions: the buttons keep their room whatever the font or size.
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(cmdOK);
    buttons->addWidget(cmdCancel);
    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(0, 0, 5, 5);
    lay->addWidget(panel, 1);
    lay->addLayout(buttons);
    resize(640, 460);

    // With no starting folder the dialog opens in the home folder, given a trailing separator like
    // any other folder path.
    if (m_folder.isEmpty())
        m_folder = AppendSeparator(QDir::homePath());
    panel->setStyle_(1);
    panel->setURL(m_folder);
    // The dialog counts as cancelled until OK is clicked, so Cancel, Escape and closing the window
    // all leave Canceled() true.
    m_canceled = true;
    m_loaded = true;
    setTabOrder(cmdOK, cmdCancel);
    cmdOK->setFocus();
    if (!mArcMain::Arc().ArcFontName.isEmpty())
        panel->SetFontColor(mArcMain::Arc().ArcFontName, QFont(mArcMain::Arc().ArcFontName),
                            QFont(mArcMain::Arc().ArcFontName));
    mmWinDefs::ApplyFontToControls(this, mArcMain::Arc().ArcFontName);
    mmFormStyle::CenterForm(this);

    connect(panel, &BivFolderBrowser::NotifyURL, this, [this](const QString& url) {
        // m_loaded is false once destruction has begun, so a URL the panel reports while it is
        // terminated does not replace the folder; updateOk still runs.
        if (m_loaded)
            m_folder = url;
        updateOk();
    });
    connect(panel, &BivFolderBrowser::NotifySelection, this, [this](int count) { notifySelection(count); });
    connect(cmdOK, &QPushButton::clicked, this, [this] {
        m_canceled = false;
        // The folder is read from the panel at the moment of OK rather than taken from the last
        // notification, so it matches the folder of the selection.
        m_folder = panel->SelFolder_URL();
        accept();
    });
    connect(cmdCancel, &QPushButton::clicked, this, &QDialog::reject);
    updateOk();
}

fSelect::~fSelect() {
    // Cleared before Terminate, which may still emit NotifyURL; see the URL handler in the
    // constructor.
    m_loaded = false;
    panel->Terminate();
}

void fSelect::notifySelection(int count) {
    // The list is cleared first, so a count of zero leaves it empty and OK disabled.
    m_fileList.clear();
    if (count != 0) {
        QString list;
        panel->GetSelectedFileList(list);
        const QString base = panel->SelFolder_URL();
        // The panel gives the names separated by CR LF; the empty piece after the final separator
        // is skipped. Each name is tested as base + name, where base is the panel's current
        // folder.
        for (const QString& name : list.split(QStringLiteral("\r\n"))) {
            if (name.isEmpty())
                continue;
            // Places that are neither files nor folders on disk cannot be packed.
            if (IsFolderPath(base + name) || IsFilePath(base + name))
                m_fileList += name + QStringLiteral("\r\n");
        }
    }
    updateOk();
}

void fSelect::updateOk() {
    // Both conditions are needed: for example, three selected files in a folder that has since
    // been deleted still leave OK disabled.
    cmdOK->setEnabled(!m_fileList.isEmpty() && IsFolderPath(m_folder));
}
