/*
 * The compression dialog: it gathers a writer (Zip, Lha, Cab, 7z or a tar variant, offered only if
 * enabled in the settings), an action, a level, options, the archive's path and the names to pack,
 * then runs the packing as a job. The shared session holds the state the dialog reads and changes:
 * ArcDir and ArcList are the source folder and names, and ArcFile is the archive. refresh keeps
 * the packer choice in step with the archive name's extension, and packerChanged rewrites that
 * extension and enables only the options the chosen writer uses. ok builds the writer's command
 * line from the widgets, starts the job and closes the dialog. When the job ends, the session is
 * updated and the caller's callback gets the result.
 */
#include "fArcPack.h"

#include "cUnArc.h"
#include "fSelect.h"
#include "mArcMain.h"
#include "mArcWork.h"
#include "mUnPack.h"
#include "mZip.h"

#include "jobs/Job.h"

#include "icons/mmFormStyle.h"
#include "paths/ArchiveName.h"
#include "paths/mmFile.h"
#include "shell/mmWinDefs.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

using namespace mArcMain;

namespace {
// The lines of a writer's report that say what went wrong (not the "Adding" ones).
QString failureDetail(const QString& report) {
    // Drops the writer's progress lines and keeps at most the first five others, joined with CRLF
    // after a leading CRLF so the result can be added straight to an error text; an empty or
    // all-progress report gives an empty string. Example: "Adding a\nbad header\n" gives "\r\nbad
    // header".
    QStringList lines;
    for (const QString& line : report.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        if (!line.startsWith(QLatin1String("Adding ")) && !line.startsWith(QLatin1String("Deleting ")) &&
            !line.startsWith(QLatin1String("Kept ")))
            lines << line;
    return lines.isEmpty() ? QString()
                           : QStringLiteral("\r\n") + lines.mid(0, 5).join(QStringLiteral("\r\n"));
}
} // namespace

// Walking backwards keeps the indexes of unvisited lines valid while removing. The loop stops at
// index 1, so the first line stays even when it matches. Example: "a.zip\r\nb\r\na.zip" with
// "a.zip" gives "a.zip\r\nb". An empty archiveName removes nothing.
QString WithoutArchiveName(const QString& list, const QString& archiveName) {
    // Whole lines only: a longer name that begins with the archive's stays.
    QStringList lines = list.split(QStringLiteral("\r\n"));
    for (int i = lines.size() - 1; i >= 1; --i)
        if (!archiveName.isEmpty() && lines.at(i) == archiveName)
            lines.removeAt(i);
    return lines.join(QStringLiteral("\r\n"));
}

// A null session is replaced by a fresh one, so m_session is never null in the other methods.
fArcPack::fArcPack(bool addOnly, ArcSessionPtr session, QWidget* parent)
    : QDialog(parent), m_session(session ? std::move(session) : std::make_shared<cArcSession>()),
      m_addOnly(addOnly) {
    setObjectName(QStringLiteral("fArcPack"));
    setWindowTitle(QStringLiteral("Compress Files"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    const Settings& s = Arc();

    cmdOk = new QPushButton(QStringLiteral("&Ok"), this);
    cmdOk->setObjectName(QStringLiteral("cmdOk"));
    cmdOk->setDefault(true);
    cmdCancel = new QPushButton(QStringLiteral("&Cancel"), this);
    cmdCancel->setObjectName(QStringLiteral("cmdCancel"));

    cmbPacker = new QComboBox(this);
    cmbPacker->setObjectName(QStringLiteral("cmbPacker"));
    // Each entry's data is its writer constant, which Packer returns. If no writer is enabled the
    // combo is empty and Packer gives 0.
    if (s.ArcEnabledMask & WriterZip)
        cmbPacker->addItem(QStringLiteral("Zip"), WriterZip);
    if (s.ArcEnabledMask & WriterLha)
        cmbPacker->addItem(QStringLiteral("Lha"), WriterLha);
    if (s.ArcEnabledMask & WriterCab)
        cmbPacker->addItem(QStringLiteral("Cab"), WriterCab);
    // Tar archives, plain or compressed (the compression is part of the name), and 7z.
    if (s.ArcEnabledMask & Writer7z)
        cmbPacker->addItem(QStringLiteral("7z"), Writer7z);
    // All five tar entries share WriterTar, so the extension stored under UserRole + 1 is what
    // tells them apart; the caption only capitalises it ("tar.gz" shows as "Tar.gz").
    if (s.ArcEnabledMask & WriterTar)
        for (const char* ext : {"tar", "tar.gz", "tar.bz2", "tar.xz", "tar.zst"}) {
            QString text = QLatin1String(ext);
            text[0] = text.at(0).toUpper();
            cmbPacker->addItem(text, WriterTar);
            cmbPacker->setItemData(cmbPacker->count() - 1, QLatin1String(ext), Qt::UserRole + 1);
        }
    cmbAction = new QComboBox(this);
    cmbAction->setObjectName(QStringLiteral("cmbAction"));
    // The data strings end in a space because each becomes the start of the command that
    // ZipCommand, LhaCommand or TarCommand builds.
    cmbAction->addItem(QStringLiteral("Add Files (add/replace)"), QStringLiteral("a "));
    cmbAction->addItem(QStringLiteral("Update Files (add/update)"), QStringLiteral("u "));
    cmbAction->addItem(QStringLiteral("Freshen Existing Files"), QStringLiteral("f "));
    cmbAction->addItem(QStringLiteral("Move Files"), QStringLiteral("m "));
    cmbLevel = new QComboBox(this);
    cmbLevel->setObjectName(QStringLiteral("cmbLevel"));
    // The data is the level number that ZipCommand and TarCommand append after "-l".
    cmbLevel->addItem(QStringLiteral("High Level"), 9);
    cmbLevel->addItem(QStringLiteral("Medium Level"), 6);
    cmbLevel->addItem(QStringLiteral("Low Level (just copy)"), 0);

    // The index of each box matches its flag in ZipCommand: 0 gives -r, 1 gives -d, 2 gives -p, 3
    // gives -s, 4 gives -v. Lha and tar read only boxes 0 and 3, and Cab reads only box 0.
    const char* const chkText[5] = {"Recurse &Folders", "Save &Extra Folder Info", "Use &Password",
                                    "Include &System/Hidden Files", "Display Full Message"};
    const bool chkInit[5] = {true, false, false, true, true};
    auto* fraOption = new QGroupBox(QStringLiteral("Option"), this);
    auto* optLay = new QVBoxLayout(fraOption);
    for (int i = 0; i < 5; ++i) {
        chkArc[i] = new QCheckBox(QLatin1String(chkText[i]), fraOption);
        chkArc[i]->setObjectName(QStringLiteral("chkArc(%1)").arg(i));
        chkArc[i]->setChecked(chkInit[i]);
        optLay->addWidget(chkArc[i]);
    }
    txtArcFile = new QLineEdit(this);
    txtArcFile->setObjectName(QStringLiteral("txtArcFile"));
    cmdArcFile = new QPushButton(QStringLiteral("..."), this);
    cmdArcFile->setObjectName(QStringLiteral("cmdArcFile"));
    cmdArcFile->setToolTip(QStringLiteral("Select Left Folder"));
    lstArcList = new QListWidget(this);
    lstArcList->setObjectName(QStringLiteral("lstArcList"));
    lstArcList->setSortingEnabled(true);
    cmdArcList = new QPushButton(QStringLiteral("..."), this);
    cmdArcList->setObjectName(QStringLiteral("cmdArcList"));
    cmdArcList->setToolTip(QStringLiteral("Select Left Folder"));

    auto* fraPacker = new QGroupBox(QStringLiteral("Packer"), this);
    (new QVBoxLayout(fraPacker))->addWidget(cmbPacker);
    auto* fraComp = new QGroupBox(QStringLiteral("Compression"), this);
    auto* compLay = new QGridLayout(fraComp);
    compLay->addWidget(new QLabel(QStringLiteral("Action"), fraComp), 0, 0);
    compLay->addWidget(cmbAction, 0, 1);
    compLay->addWidget(new QLabel(QStringLiteral("Compression Level"), fraComp), 1, 0);
    compLay->addWidget(cmbLevel, 1, 1);
    auto* left = new QVBoxLayout;
    left->addWidget(fraPacker);
    left->addWidget(fraComp);
    left->addWidget(fraOption);
    left->addStretch(1);
    auto* right = new QVBoxLayout;
    right->addWidget(new QLabel(QStringLiteral("Archive file:"), this));
    auto* fileRow = new QHBoxLayout;
    fileRow->addWidget(txtArcFile, 1);
    fileRow->addWidget(cmdArcFile);
    right->addLayout(fileRow);
    right->addWidget(new QLabel(QStringLiteral("Selected files/folders:"), this));
    auto* listRow = new QHBoxLayout;
    listRow->addWidget(lstArcList, 1);
    listRow->addWidget(cmdArcList, 0, Qt::AlignTop);
    right->addLayout(listRow, 1);
    auto* body = new QHBoxLayout;
    body->addLayout(left);
    body->addLayout(right, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(cmdOk);
    buttons->addWidget(cmdCancel);
    auto* lay = new QVBoxLayout(this);
    lay->addLayout(body, 1);
    lay->addLayout(buttons);

    // Loading.
    cmbPacker->setCurrentIndex(0);
    cmbAction->setCurrentIndex(0);
    // Index 1 is Medium, so the default level is 6.
    cmbLevel->setCurrentIndex(1);
    txtArcFile->setText(m_session->ArcFile);
    // fillList runs first so the archive's own name is already pruned from ArcList before refresh
    // tests whether the list is empty.
    fillList();
    // m_canceled stays true unless ok runs to its end, so any other way of closing reads as
    // cancelled.
    m_canceled = true;
    // The signals are connected only at the end, so the combo change made by refresh doesn't reach
    // packerChanged yet; packerChanged is called explicitly to fit the name and the options to the
    // packer.
    refresh();
    packerChanged();
    setTabOrder(cmdOk, cmdCancel);
    cmdOk->setFocus();
    mmWinDefs::ApplyFontToControls(this, s.ArcFontName);
    // Room for a path in the font in use, however long the option captions are.
    const int pathWidth = txtArcFile->fontMetrics().averageCharWidth() * 28;
    txtArcFile->setMinimumWidth(pathWidth);
    lstArcList->setMinimumWidth(pathWidth);
    // The window is never smaller than 640 by 400, nor smaller than its layout needs.
    resize(minimumSizeHint().expandedTo(QSize(640, 400)));
    mmFormStyle::CenterForm(this);

    // These cycle into each other: a packer change can rewrite the name, the new text calls
    // refresh, and refresh can change the packer again. The m_refreshing flag stops the nested
    // refresh.
    connect(cmbPacker, &QComboBox::currentIndexChanged, this, &fArcPack::packerChanged);
    connect(txtArcFile, &QLineEdit::textChanged, this, &fArcPack::refresh);
    connect(cmdArcFile, &QPushButton::clicked, this, &fArcPack::browseArchive);
    connect(cmdArcList, &QPushButton::clicked, this, &fArcPack::browseNames);
    connect(cmdOk, &QPushButton::clicked, this, &fArcPack::ok);
    connect(cmdCancel, &QPushButton::clicked, this, &QDialog::reject);
}

// Gives 0 when the combo is empty, which the switches in packerChanged and browseArchive treat as
// no packer and as Zip respectively.
int fArcPack::Packer() const {
    return cmbPacker->currentIndex() < 0 ? 0 : cmbPacker->currentData().toInt();
}

// Each non-empty line of ArcList is shown joined directly to ArcDir, with no separator added.
void fArcPack::fillList() {
    cArcSession& s = *m_session;
    s.ArcList = WithoutArchiveName(s.ArcList, GetNamePart(s.ArcFile));
    lstArcList->clear();
    for (const QString& line : s.ArcList.split(QStringLiteral("\r\n")))
        if (!line.isEmpty())
            lstArcList->addItem(s.ArcDir + line);
}

// The guard matters because setCurrentIndex below calls packerChanged, whose setText calls refresh
// again before this call has finished.
void fArcPack::refresh() {
    if (m_refreshing)
        return;
    m_refreshing = true;
    cArcSession& s = *m_session;
    cmbPacker->setEnabled(!m_addOnly);
    txtArcFile->setEnabled(!m_addOnly);
    cmdArcFile->setEnabled(!m_addOnly);
    // Without a valid source folder the list is emptied, which also keeps Ok disabled.
    if (!IsFolderPath(s.ArcDir))
        s.ArcList.clear();
    const QString folder = GetFolderPart(txtArcFile->text());
    // Ok needs names to pack, a valid source folder, and an archive path whose folder part exists
    // as a folder.
    cmdOk->setEnabled(!s.ArcList.trimmed().isEmpty() && IsFolderPath(s.ArcDir) && !folder.isEmpty() &&
                      IsFolderPath(folder));
    const QString ext = GetExtension(txtArcFile->text()).toUpper();
    // Tar names map to 0 here and are matched by the loop below instead.
    const int wanted = ext == QLatin1String("ZIP")   ? WriterZip
                       : ext == QLatin1String("LZH") ? WriterLha
                       : ext == QLatin1String("CAB") ? WriterCab
                       : ext == QLatin1String("7Z")  ? Writer7z
                                                     : 0;
    int pos = cmbPacker->findData(wanted);
    // A tar name picks the entry of its compression ("a.tar.xz" and "a.txz" both give Tar.xz).
    const QString compression = biv::TarCompressionOfName(txtArcFile->text());
    // The loop runs only for names with no plain extension match that carry a tar compression, and
    // the last matching entry wins. Example: "a.txz" has the same compression as "x.tar.xz", so
    // the Tar.xz entry is picked.
    for (int i = 0; i < cmbPacker->count() && wanted == 0 && !compression.isEmpty(); ++i) {
        const QString entryExt = cmbPacker->itemData(i, Qt::UserRole + 1).toString();
        if (!entryExt.isEmpty() && biv::TarCompressionOfName(QStringLiteral("x.") + entryExt) == compression)
            pos = i;
    }
    // An unknown extension falls back to the first entry. Example: "a.rar" selects index 0.
    const int target = pos >= 0 ? pos : 0;
    if (cmbPacker->currentIndex() != target)
        cmbPacker->setCurrentIndex(target);
    m_refreshing = false;
}

void fArcPack::packerChanged() {
    const QString file = txtArcFile->text();
    const QString path = GetFolderPart(file);
    QString base = GetNameNoExt(file);
    if (base.endsWith(QLatin1String(".tar"), Qt::CaseInsensitive))
        base.chop(4); // "a.tar.gz" is "a" with the extension "tar.gz"
    // Without a folder or a base name, neither the name nor the enabled state of the options
    // changes.
    if (path.isEmpty() || base.isEmpty())
        return;
    QString ext;
    switch (Packer()) {
    case WriterZip:
        ext = QStringLiteral("zip");
        cmbAction->setEnabled(true);
        cmbLevel->setEnabled(true);
        for (QCheckBox* c : chkArc)
            c->setEnabled(true);
        break;
    case WriterLha:
        ext = QStringLiteral("lzh");
        cmbAction->setEnabled(true);
        cmbLevel->setEnabled(false);
        // Only Recurse and System/Hidden stay enabled, the two boxes LhaCommand reads.
        for (int i = 0; i < 5; ++i)
            chkArc[i]->setEnabled(i == 0 || i == 3);
        break;
    case WriterCab:
        ext = QStringLiteral("cab");
        cmbAction->setEnabled(false);
        cmbLevel->setEnabled(false);
        // The action is disabled too, because CabCommand ignores cmbAction.
        for (int i = 0; i < 5; ++i)
            chkArc[i]->setEnabled(i == 0);
        break;
    case WriterTar:
    case Writer7z: {
        const QString own = cmbPacker->currentData(Qt::UserRole + 1).toString();
        ext = Packer() == Writer7z ? QStringLiteral("7z") : own;
        // A name already of this compression keeps its spelling ("a.txz" stays).
        if (Packer() == WriterTar &&
            biv::TarCompressionOfName(file) == biv::TarCompressionOfName(QStringLiteral("x.") + own))
            ext = file.mid(path.size() + base.size() + 1);
        cmbAction->setEnabled(true);
        // Plain tar has no compression, so the level is off; for 7z the stored extension is empty,
        // which leaves the level on.
        cmbLevel->setEnabled(own != QLatin1String("tar"));
        for (int i = 0; i < 5; ++i)
            chkArc[i]->setEnabled(i == 0 || i == 3);
        break;
    }
    // Reached only with an empty combo (Packer gives 0); nothing is changed.
    default:
        return;
    }
    // Every packer switch resets the action to the first entry, "Add Files".
    cmbAction->setCurrentIndex(0);
    const QString name = path + base + QLatin1Char('.') + ext;
    // Setting the text only when it differs avoids a needless textChanged and refresh.
    if (name != file)
        txtArcFile->setText(name);
}

// Example: Add with Recurse, System/Hidden and Full Message checked at Medium level gives "a -r -s
// -v -l6".
QString fArcPack::ZipCommand() const {
    static const char* const opts[5] = {"-r ", "-d ", "-p ", "-s ", "-v "};
    QString cmd = cmbAction->currentData().toString();
    for (int i = 0; i < 5; ++i)
        if (chkArc[i]->isChecked())
            cmd += QLatin1String(opts[i]);
    return cmd + QStringLiteral("-l") + QString::number(cmbLevel->currentData().toInt());
}

// Example: Add with boxes 0 and 3 checked gives "a -r2 -a1 -x1 "; the level isn't used.
QString fArcPack::LhaCommand() const {
    QString cmd = cmbAction->currentData().toString();
    if (chkArc[0]->isChecked())
        cmd += QStringLiteral("-r2 ");
    if (chkArc[3]->isChecked())
        cmd += QStringLiteral("-a1 ");
    return cmd + QStringLiteral("-x1 ");
}

// Shared by tar and 7z. Example: Update with Recurse at High level gives "u -r -l9".
QString fArcPack::TarCommand() const {
    QString cmd = cmbAction->currentData().toString();
    if (chkArc[0]->isChecked())
        cmd += QStringLiteral("-r ");
    if (chkArc[3]->isChecked())
        cmd += QStringLiteral("-a1 ");
    return cmd + QStringLiteral("-l") + QString::number(cmbLevel->currentData().toInt());
}

// The flags are fixed apart from Recurse. Example: "-a -mz -k -r " when box 0 is checked.
QString fArcPack::CabCommand() const {
    return QStringLiteral("-a -mz -k ") + (chkArc[0]->isChecked() ? QStringLiteral("-r ") : QString());
}

// With no packer, or with Zip, the default branch gives the Zip title, filter and suffix.
void fArcPack::browseArchive() {
    if (m_addOnly)
        return;
    QString title, filter, ext;
    switch (Packer()) {
    case WriterLha:
        title = QStringLiteral("Create LHA File");
        filter = QStringLiteral("LHA Files (*.lzh)");
        ext = QStringLiteral("lzh");
        break;
    case WriterCab:
        title = QStringLiteral("Create CAB File");
        filter = QStringLiteral("CAB Files (*.cab)");
        ext = QStringLiteral("cab");
        break;
    case Writer7z:
        title = QStringLiteral("Create 7z File");
        filter = QStringLiteral("7z Files (*.7z)");
        ext = QStringLiteral("7z");
        break;
    case WriterTar:
        ext = cmbPacker->currentData(Qt::UserRole + 1).toString();
        title = QStringLiteral("Create Tar File");
        filter = QStringLiteral("Tar Files (*.") + ext + QLatin1Char(')');
        break;
    default:
        title = QStringLiteral("Create Zip File");
        filter = QStringLiteral("Zip Files (*.zip)");
        ext = QStringLiteral("zip");
    }
    // exec runs a nested event loop in which this dialog or the file dialog can be destroyed, so
    // both are checked through QPointer before use.
    QPointer<fArcPack> self(this);
    QPointer<QFileDialog> dlg = new QFileDialog(this, title, txtArcFile->text());
    dlg->setObjectName(QStringLiteral("dlgArcFile"));
    dlg->setAcceptMode(QFileDialog::AcceptSave);
    dlg->setOption(QFileDialog::DontUseNativeDialog);
    dlg->setNameFilters({QStringLiteral("All Files (*.*)"), filter});
    dlg->selectNameFilter(filter);
    dlg->setDefaultSuffix(ext);
    const int code = dlg->exec();
    if (!self || !dlg)
        return; // gone with the program's window
    if (code == QDialog::Accepted && !dlg->selectedFiles().isEmpty() &&
        !dlg->selectedFiles().first().isEmpty())
        txtArcFile->setText(dlg->selectedFiles().first());
    // The file dialog is a child of this one and would otherwise live until this dialog is
    // destroyed.
    delete dlg;
    // Called even when the name didn't change, since then setText sends no textChanged.
    refresh();
}

// On acceptance the chosen folder and names replace ArcDir and ArcList, and fillList prunes and
// shows them.
void fArcPack::browseNames() {
    cArcSession& s = *m_session;
    QPointer<fArcPack> self(this);
    QPointer<fSelect> dlg = new fSelect(s.ArcDir, this);
    dlg->exec();
    if (!self || !dlg)
        return; // gone with the program's window
    if (!dlg->Canceled()) {
        s.ArcDir = dlg->Folder();
        s.ArcList = dlg->FileList();
        fillList();
    }
    delete dlg;
    refresh();
}

void fArcPack::ok() {
    cArcSession& s = *m_session;
    const QString archive = txtArcFile->text();
    s.ArcList = WithoutArchiveName(s.ArcList, GetNamePart(archive));
    // The trailing CRLF is dropped so the names end with their last entry.
    if (s.ArcList.endsWith(QStringLiteral("\r\n")))
        s.ArcList.chop(2);
    QDir().mkdir(GetFolderPart(archive));
    const int packer = Packer();
    const QString names = s.ArcList;
    const QString folder = AppendSeparator(s.ArcDir);
    // Everything the job needs is read from the widgets here and captured by value, since accept
    // below closes the dialog. For any packer other than Lha, tar or 7z, command holds the Cab
    // form, which the Zip branch doesn't use.
    const QString zipCommand = ZipCommand();
    const QString command = packer == WriterLha                         ? LhaCommand()
                            : packer == WriterTar || packer == Writer7z ? TarCommand()
                                                                        : CabCommand();
    // The packing runs as a job in the archive's queue; its password question comes from
    // the job, on the window that opened the dialog.
    auto error = std::make_shared<QString>();
    auto cancelled = std::make_shared<bool>(false);
    // The copy carries the new archive name only to choose the job's queue; the session itself
    // changes only on success.
    cArcSession target = s;
    target.ArcFile = archive;
    ArcSessionPtr session = m_session;
    // Copied because the completion may run after the dialog is gone.
    std::function<void(bool)> done = m_done;
    biv::cJob* job = mArcWork::Start(
        QStringLiteral("Packing ") + GetNamePart(archive), target.QueueName(), parentWidget(),
        [=](biv::cJob& job) {
            bool ok = false;
            if (packer == WriterZip) {
                const int code = mZip::RunCommand(zipCommand, archive, folder, names, mZip::WorkControlUi());
                ok = code == mZip::ZipOk;
                if (!ok)
                    *error = QStringLiteral("Compression Error\n") + mZip::CodeText(code);
            } else if (packer == WriterLha || packer == WriterCab || packer == WriterTar ||
                       packer == Writer7z) {
                const QString listFile = mUnPack::MakeListFile(mUnPack::BuildPackList(
                    folder, names, packer == WriterCab ? QStringLiteral("\\") : QString()));
                std::unique_ptr<cArcAdapter> adapter = MakeAdapter(packer == WriterLha   ? ArcLha
                                                                   : packer == WriterTar ? ArcTar
                                                                   : packer == Writer7z  ? Arc7z
                                                                                         : ArcCab);
                adapter->SetCursorMode(false);
                adapter->SetBackGroundMode(true);
                adapter->SetCommandLine(command + QLatin1Char(' ') + QuoteIfSpaced(archive) +
                                        QLatin1Char(' ') + QuoteIfSpaced(folder) + QLatin1Char(' ') +
                                        mUnPack::ListArgument(listFile));
                // The list file is removed once the adapter's command has returned.
                QFile::remove(listFile);
                ok = adapter->ReturnCode() == 0;
                // The error text is "title\ntext", with the failure lines of the report added for
                // tar and 7z; both lambdas split it at the first newline.
                if (!ok)
                    *error = adapter->MessageTitle() + QLatin1Char('\n') + adapter->ErrString() +
                             (packer == WriterTar || packer == Writer7z ? failureDetail(adapter->Report())
                                                                        : QString());
            }
            *cancelled = job.isCancelled();
            // A cancelled job is not reported as failed.
            if (!ok && !*cancelled)
                job.fail(error->section(QLatin1Char('\n'), 1), archive);
            return ok;
        },
        [=](const biv::JobResult& r) {
            // On success the session points at the new archive; ArcDir becomes the source folder
            // with its separator for every packer except Zip.
            if (r.ok) {
                session->ArcFile = archive;
                if (packer != WriterZip)
                    session->ArcDir = folder;
            } else if (!*cancelled && !error->section(QLatin1Char('\n'), 1).isEmpty()) {
                ShowMessage(error->section(QLatin1Char('\n'), 1), error->section(QLatin1Char('\n'), 0, 0),
                            MsgIcon::Warning);
            }
            if (done)
                done(r.ok);
        });
    mArcWork::ShowProgressWindow(job, GetNamePart(archive), parentWidget());
    // m_canceled becomes false only now, after the job has started.
    m_canceled = false;
    accept();
}
