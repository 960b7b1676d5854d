/*
 * Lets the user choose what to extract from the session's archive and where, then hands the
 * extraction to a background job and closes. The folder tree drives the target: each selection
 * change runs selectionChanged, which either stores an acceptable folder in the session's ArcDir
 * and enables OK and New Folder, or disables both. ok() checks the archive and folder again,
 * builds the command and entry list from the radio buttons and options, and starts the job on a
 * copy of the session. The job's result is reported after it ends unless it was cancelled.
 * fArcNewFolder asks for the name of a folder to create in the current target.
 */
#include "fArcUnPack.h"

#include "mArcBrowse.h"
#include "mArcMain.h"
#include "mArcWork.h"

#include "archive/ArcLibrary.h"
#include "mUnPack.h"

#include "jobs/Job.h"

#include "BivFolderTreeView.h"
#include "icons/mmFormStyle.h"
#include "paths/mmFile.h"
#include "shell/mmFileOper.h"
#include "shell/mmWinDefs.h"
#include "ui/BivMsgBox.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDir>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

using namespace mArcMain;

fArcUnPack::fArcUnPack(ArcSessionPtr session, QWidget* parent)
    : QDialog(parent), m_session(session ? std::move(session) : std::make_shared<cArcSession>()) {
    setObjectName(QStringLiteral("fArcUnPack"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setWindowTitle(QStringLiteral("Extract Files"));

    cmdOK = new QPushButton(QStringLiteral("&OK"), this);
    cmdOK->setObjectName(QStringLiteral("cmdOK"));
    cmdOK->setDefault(true);
    cmdCancel = new QPushButton(QStringLiteral("&Cancel"), this);
    cmdCancel->setObjectName(QStringLiteral("cmdCancel"));

    auto* fraExtract = new QGroupBox(QStringLiteral("&Extract"), this);
    fraExtract->setObjectName(QStringLiteral("fraExtract"));
    const char* const optText[3] = {"&Selected files", "&All files", "&Files"};
    auto* exLay = new QVBoxLayout(fraExtract);
    for (int i = 0; i < 3; ++i) {
        optExtract[i] = new QRadioButton(QLatin1String(optText[i]), fraExtract);
        optExtract[i]->setObjectName(QStringLiteral("optExtract(%1)").arg(i));
        // The pattern box is usable only while the third choice, Files, is checked; each radio
        // button's toggle re-evaluates this.
        connect(optExtract[i], &QRadioButton::toggled, this,
                [this] { txtExtension->setEnabled(optExtract[2]->isChecked()); });
    }
    txtExtension = new QLineEdit(QStringLiteral("*.*"), fraExtract);
    txtExtension->setObjectName(QStringLiteral("txtExtension"));
    txtExtension->setEnabled(false);
    exLay->addWidget(optExtract[0]);
    exLay->addWidget(optExtract[1]);
    auto* filesRow = new QHBoxLayout;
    filesRow->addWidget(optExtract[2]);
    filesRow->addWidget(txtExtension, 1);
    exLay->addLayout(filesRow);
    optExtract[0]->setChecked(true);

    auto* fraOption = new QGroupBox(QStringLiteral("&Option"), this);
    fraOption->setObjectName(QStringLiteral("fraOption"));
    auto* opLay = new QVBoxLayout(fraOption);
    const char* const chkText[2] = {"&Yes to all prompt", "&Use folder name"};
    for (int i = 0; i < 2; ++i) {
        chkOpt[i] = new QCheckBox(QLatin1String(chkText[i]), fraOption);
        chkOpt[i]->setObjectName(QStringLiteral("chkOpt(%1)").arg(i));
        chkOpt[i]->setChecked(true);
        opLay->addWidget(chkOpt[i]);
    }

    tree = new BivFolderTreeView(this);
    tree->setObjectName(QStringLiteral("tree"));
    cmdNewFolder = new QPushButton(QStringLiteral("&New Folder"), this);
    cmdNewFolder->setObjectName(QStringLiteral("cmdNewFolder"));
    lblFolder = new QLabel(this);
    lblFolder->setObjectName(QStringLiteral("lblFolder"));
    lblFolder->setTextFormat(Qt::PlainText);
    // A full border and the height of a line of its font: the box shows whole, never cut.
    lblFolder->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    lblFolder->setMargin(2);
    lblFolder->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);

    auto* left = new QVBoxLayout;
    left->addWidget(fraExtract);
    left->addWidget(fraOption);
    left->addStretch(1);
    auto* right = new QVBoxLayout;
    right->addWidget(tree, 1);
    auto* rowNew = new QHBoxLayout;
    rowNew->addStretch(1);
    rowNew->addWidget(cmdNewFolder);
    right->addLayout(rowNew);
    auto* lblExtractTo = new QLabel(QStringLiteral("Extract to"), this);
    lblExtractTo->setBuddy(tree);
    right->addWidget(lblExtractTo);
    right->addWidget(lblFolder);
    auto* body = new QHBoxLayout;
    body->addLayout(left);
    body->addLayout(right, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(cmdOK);
    buttons->addWidget(cmdCancel);
    auto* lay = new QVBoxLayout(this);
    lay->addLayout(body, 1);
    lay->addLayout(buttons);

    // Loading.
    tree->Activate();
    setWindowTitle(QStringLiteral("Extract files in ") + QuoteSingle(GetNamePart(m_session->ArcFile)));
    // For ACE archives the yes-to-all option is greyed, and ok() then passes it as off whatever
    // its check state.
    if (m_session->ArcMode == ArcAce)
        chkOpt[0]->setEnabled(false);
    // OK and New Folder wait for a folder selection that selectionChanged accepts.
    cmdOK->setEnabled(false);
    cmdNewFolder->setEnabled(false);
    setTabOrder(cmdOK, cmdCancel);
    cmdOK->setFocus();
    mmWinDefs::ApplyFontToControls(this, Arc().ArcFontName);
    // Sized once the font is in place: never smaller than what the controls need.
    resize(minimumSizeHint().expandedTo(QSize(620, 420)));

    connect(tree, &BivFolderTreeView::SelectionChanged, this, &fArcUnPack::selectionChanged);
    connect(cmdNewFolder, &QPushButton::clicked, this, &fArcUnPack::newFolder);
    connect(cmdOK, &QPushButton::clicked, this, &fArcUnPack::ok);
    connect(cmdCancel, &QPushButton::clicked, this, &fArcUnPack::reject);
}

fArcUnPack::~fArcUnPack() {
    // Pairs with the Activate call made in the constructor.
    tree->Terminate();
}

void fArcUnPack::SetFolder(const QString& path) {
    tree->SetSelFolder(path);
    // Selecting the folder it already shows raises nothing; the target follows the tree all the same.
    selectionChanged();
}

void fArcUnPack::SetFiles(const QString& list) {
    m_session->ArcList = list;
    // A list holding only spaces or line breaks counts as empty: All is chosen and Selected is
    // greyed, since there is nothing to select.
    if (!list.trimmed().isEmpty()) {
        optExtract[0]->setChecked(true);
    } else {
        optExtract[1]->setChecked(true);
        optExtract[0]->setEnabled(false);
    }
}

void fArcUnPack::selectionChanged() {
    const quint32 attr = tree->SelFolder_Attr();
    const QString path = tree->SelFolder_Path();
    // A folder counts only when both bits of 0x21 are set in its attributes, its path is non-empty
    // and the archive still exists as a file. Otherwise ArcDir and the label keep their last
    // values, but OK cannot be pressed.
    if ((attr & 0x21) == 0x21 && !path.isEmpty() && IsFilePath(m_session->ArcFile)) {
        m_session->ArcDir = path;
        lblFolder->setText(path);
        cmdOK->setEnabled(true);
        cmdNewFolder->setEnabled(true);
    } else {
        cmdOK->setEnabled(false);
        cmdNewFolder->setEnabled(false);
    }
}

void fArcUnPack::newFolder() {
    fArcNewFolder dlg(lblFolder->text(), this);
    // The dialog is handed to mmFileOper, which asks for the name; a non-empty result moves the
    // tree to that new child folder.
    const QString name = mmFileOper::NewFolderWithDialog(lblFolder->text(), &dlg);
    if (!name.isEmpty())
        tree->GoToChild(name);
}

void fArcUnPack::ok() {
    // The job works on this copy, so later changes to the shared session do not reach a running
    // extraction.
    const cArcSession s = *m_session;
    // The archive or the folder may have gone since the selection was checked.
    if (!IsFilePath(s.ArcFile) || !IsFolderPath(s.ArcDir)) {
        selectionChanged();
        return;
    }
    const mUnPack::ExtractWhich which = optExtract[0]->isChecked()   ? mUnPack::ExtractWhich::Selected
                                        : optExtract[1]->isChecked() ? mUnPack::ExtractWhich::All
                                                                     : mUnPack::ExtractWhich::Files;
    const QString command = mUnPack::ExtractionCommand(
        s.ArcMode, chkOpt[1]->isChecked(), chkOpt[0]->isEnabled() && chkOpt[0]->isChecked(), which);
    QString list, listFile;
    switch (which) {
    case mUnPack::ExtractWhich::Selected:
        // The selected entries come from the session's ArcList and are written to a list file,
        // which the job deletes when it is done.
        listFile = mUnPack::MakeListFile(s.ArcList);
        list = mUnPack::ListArgument(listFile);
        break;
    case mUnPack::ExtractWhich::All:
        // Every entry, passed as the pattern *.* with no list file.
        list = QStringLiteral("*.*");
        break;
    case mUnPack::ExtractWhich::Files: {
        // The names typed go in a list file too: "-y" typed there is a name, not a switch.
        QStringList names;
        // Each non-empty typed name gets a leading backslash before going through
        // SelectedEntryList, and chopped(2) strips the last two characters of that result. The
        // names are then joined with CR LF, with one more CR LF after the last.
        for (const QString& n : biv::arc::SplitCommandLine(txtExtension->text()))
            if (!n.isEmpty())
                names << mArcBrowse::SelectedEntryList({QLatin1Char('\\') + n}).chopped(2);
        listFile = mUnPack::MakeListFile(names.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n"));
        list = mUnPack::ListArgument(listFile);
        break;
    }
    }
    // The extraction is a job of the program, watched by the window the dialog belongs to;
    // the dialog closes at once.
    auto outcome = std::make_shared<mUnPack::Outcome>();
    // The target folder without its trailing separator, used both in the job's title and for the
    // extraction itself.
    const QString target = StripSeparator(s.ArcDir);
    // outcome is shared by the work callback, which fills it, and the finish callback, which reads
    // it after the job ends.
    mArcWork::Start(
        QStringLiteral("Extracting ") + GetNamePart(s.ArcFile) + QStringLiteral(" to ") + target, QString(),
        parentWidget(),
        [=](biv::cJob& job) {
            *outcome = mUnPack::Extraction(s.ArcMode, command, s.ArcFile, target, list);
            // Only a cancel of the job goes untold; a password question cancelled is reported.
            outcome->cancelled = job.isCancelled();
            // The list file is removed inside the job once the extraction returns, whether it
            // succeeded or not.
            if (!listFile.isEmpty())
                QFile::remove(listFile);
            // A failure that was not a cancel marks the job failed, with the error and the
            // archive's path.
            if (!outcome->ok && !outcome->cancelled)
                job.fail(outcome->error, s.ArcFile);
            return outcome->ok;
        },
        [outcome](const biv::JobResult&) {
            // Once the job has ended, the outcome is reported to the user unless the job was
            // cancelled.
            if (!outcome->cancelled)
                mUnPack::ReportOutcome(*outcome);
        });
    // The dialog closes while the job may still be running; the job holds its own copies of s,
    // command, target, list and listFile.
    accept();
}

// ---- new folder ----

fArcNewFolder::fArcNewFolder(const QString& folder, QWidget* parent) : QDialog(parent), m_folder(folder) {
    setObjectName(QStringLiteral("fNewFolder"));
    setWindowTitle(QStringLiteral("New Folder"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    auto* txtName = new QLineEdit(this);
    txtName->setObjectName(QStringLiteral("txtName"));
    auto* cmdOK = new QPushButton(QStringLiteral("&OK"), this);
    cmdOK->setObjectName(QStringLiteral("cmdOK"));
    cmdOK->setDefault(true);
    auto* cmdCancel = new QPushButton(QStringLiteral("&Cancel"), this);
    cmdCancel->setObjectName(QStringLiteral("cmdCancel"));
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(cmdOK);
    buttons->addWidget(cmdCancel);
    auto* lay = new QVBoxLayout(this);
    lay->addWidget(txtName);
    lay->addLayout(buttons);
    setMinimumWidth(300);
    connect(cmdCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(cmdOK, &QPushButton::clicked, this, [this, txtName] {
        const QString text = txtName->text().trimmed();
        // The name is trimmed, then refused when it is empty, "." or "..", holds a slash or a NUL,
        // or already exists in the folder: "  a/b " becomes "a/b" and is refused.
        const bool valid = !text.isEmpty() && text != QLatin1String(".") && text != QLatin1String("..") &&
                           !text.contains(QLatin1Char('/')) && !text.contains(QChar(0)) &&
                           !QFileInfo::exists(AppendSeparator(m_folder) + text);
        if (!valid) {
            // Either answer leaves the dialog open for another name.
            BivMsgBox::instance().Ask(
                QStringLiteral("New folder ") + QuoteSingle(text) + QStringLiteral(" is impossible."),
                windowTitle(), QStringLiteral("&OK"), QStringLiteral("&Cancel"), QString(), this);
            return;
        }
        // Set only for a valid name, so NewFolder() stays empty after Cancel.
        m_new = text;
        accept();
    });
    mmWinDefs::ApplyFontToControls(this, mArcMain::Arc().ArcFontName);
}
