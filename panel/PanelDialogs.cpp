/*
 * Provides the panel's modal naming dialogs and its favourites organiser. cNameDialog holds a line
 * edit with OK and Cancel: OK is enabled only while acceptable() holds for the text, a name
 * panelloc calls impossible gets a warning and keeps the dialog open, and the result goes out
 * through accepted(). fRename and fNewFolder only set the caption, starting text and warning.
 * Every name dialog is recorded in g_open so closeAll can reject those still open. fOrgFavorite
 * browses the favourites folder in a details cFolderView, runs create, rename, move and delete
 * through mmFileOper, and after each success flushes change notifications and re-reads the view.
 */
#include "PanelDialogs.h"

#include "FolderView.h"
#include "PanelLocation.h"
#include "paths/mmFile.h"
#include "platform/ChangeNotifier.h"
#include "shell/mmFileOper.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
// Font family for the name dialogs and the organiser; empty means they keep the inherited font.
QString g_fontName;
// QPointer entries become null when a dialog is destroyed, so closeAll skips them.
QList<QPointer<cNameDialog>> g_open;
} // namespace

void cNameDialog::setPanelFontName(const QString& name) {
    g_fontName = name;
}

QString cNameDialog::panelFontName() {
    return g_fontName;
}

void cNameDialog::closeAll() {
    // Guards against reentry, since rejecting a dialog can lead back into closeAll.
    static bool closing = false;
    if (closing)
        return;
    closing = true;
    // Iterates a copy so the list can change while dialogs are being rejected.
    const auto open = g_open;
    for (const QPointer<cNameDialog>& d : open)
        if (d)
            d->reject();
    g_open.clear();
    closing = false;
}

cNameDialog::cNameDialog(const QString& caption, const QString& objectName, QWidget* parent)
    : QDialog(parent,
              Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      m_txtName(new QLineEdit(this)), m_cmdOK(new QPushButton(QStringLiteral("&Ok"), this)),
      m_cmdCancel(new QPushButton(QStringLiteral("&Cancel"), this)) {
    setObjectName(objectName);
    setWindowTitle(caption);
    setModal(true);
    m_txtName->setObjectName(QStringLiteral("txtName"));
    m_cmdOK->setObjectName(QStringLiteral("cmdOK"));
    m_cmdCancel->setObjectName(QStringLiteral("cmdCancel"));
    // With neither button a default, Enter in the line edit reaches only the returnPressed handler
    // below, which honours a disabled OK.
    m_cmdOK->setAutoDefault(false);
    m_cmdCancel->setAutoDefault(false);
    if (!g_fontName.isEmpty()) {
        QFont f = font();
        f.setFamily(g_fontName);
        setFont(f);
    }
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_cmdOK);
    buttons->addWidget(m_cmdCancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_txtName);
    layout->addLayout(buttons);
    // The dialog takes exactly the layout's size and cannot be resized.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    // Room for about 40 average characters of the dialog's font.
    m_txtName->setMinimumWidth(m_txtName->fontMetrics().averageCharWidth() * 40);
    connect(m_txtName, &QLineEdit::textChanged, this, &cNameDialog::updateOk);
    connect(m_txtName, &QLineEdit::returnPressed, this, [this] {
        if (m_cmdOK->isEnabled())
            ok();
    });
    connect(m_cmdOK, &QPushButton::clicked, this, &cNameDialog::ok);
    connect(m_cmdCancel, &QPushButton::clicked, this, [this] {
        // An empty name is reported before closing, so listeners of accepted also learn of a
        // cancel.
        accepted(QString());
        reject();
    });
    g_open.append(this);
}

void cNameDialog::updateOk() {
    m_cmdOK->setEnabled(acceptable(m_txtName->text()));
}

void cNameDialog::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    // Focus goes to the name after the base show, so typing starts in the field.
    m_txtName->setFocus();
}

void cNameDialog::ok() {
    const QString text = m_txtName->text();
    // Checked again since ok is also reached by the button's clicked signal.
    if (!acceptable(text))
        return;
    if (panelloc::isImpossibleName(text)) {
        QMessageBox box(QMessageBox::Warning, QApplication::applicationName(), warning(text), QMessageBox::Ok,
                        this);
        box.setObjectName(QStringLiteral("fNameWarning"));
        // Plain text so a name with markup characters is shown as typed.
        box.setTextFormat(Qt::PlainText);
        box.exec();
        // The dialog stays open with focus back on the name for another try.
        m_txtName->setFocus();
        return;
    }
    accepted(text);
    accept();
}

fRename::fRename(QWidget* parent) : cNameDialog(QStringLiteral("Rename"), QStringLiteral("fRename"), parent) {
    // Sets OK's state for the empty starting text before any name is given.
    updateOk();
}

void fRename::setOldName(const QString& name) {
    m_old = name;
    m_txtName->setText(name);
    // Selecting the whole old name lets typing replace it at once.
    m_txtName->selectAll();
    updateOk();
}

QString fRename::warning(const QString& text) const {
    return QStringLiteral("Rename to ") + QuoteSingle(text) + QStringLiteral(" is impossible.");
}

fNewFolder::fNewFolder(QWidget* parent)
    : cNameDialog(QStringLiteral("New Folder"), QStringLiteral("fNewFolder"), parent) {
    m_txtName->clear();
    updateOk();
}

QString fNewFolder::warning(const QString& text) const {
    return QStringLiteral("New folder ") + QuoteSingle(text) + QStringLiteral(" is impossible.");
}

// ---- organising the favourites ----

fOrgFavorite::fOrgFavorite(const QString& folder, QWidget* parent)
    : QDialog(parent), m_root(AppendSeparator(QDir::cleanPath(folder))), m_view(new cFolderView(this)),
      m_where(new QLabel(this)) {
    setObjectName(QStringLiteral("fOrgFavorite"));
    setWindowTitle(QStringLiteral("Organize Favorites"));
    setModal(true);
    if (!g_fontName.isEmpty()) {
        QFont f = font();
        f.setFamily(g_fontName);
        setFont(f);
    }
    m_where->setObjectName(QStringLiteral("lblFolder"));
    m_where->setTextFormat(Qt::PlainText);
    m_view->setObjectName(QStringLiteral("favoritesView"));
    m_view->SwitchView(cFolderView::Details);
    auto* buttons = new QVBoxLayout;
    // Each action button runs its member slot and is not auto-default, so Enter does not press it.
    auto button = [&](const QString& text, const char* name, void (fOrgFavorite::*fn)()) {
        auto* b = new QPushButton(text, this);
        b->setObjectName(QLatin1String(name));
        b->setAutoDefault(false);
        connect(b, &QPushButton::clicked, this, fn);
        buttons->addWidget(b);
        return b;
    };
    button(QStringLiteral("&Create Folder..."), "cmdNewFolder", &fOrgFavorite::newFolder);
    button(QStringLiteral("&Rename..."), "cmdRename", &fOrgFavorite::rename);
    button(QStringLiteral("&Move to Folder..."), "cmdMove", &fOrgFavorite::moveToFolder);
    button(QStringLiteral("&Delete"), "cmdDelete", &fOrgFavorite::remove);
    buttons->addStretch();
    auto* close = new QPushButton(QStringLiteral("&Close"), this);
    close->setObjectName(QStringLiteral("cmdClose"));
    close->setAutoDefault(false);
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    buttons->addWidget(close);
    auto* list = new QVBoxLayout;
    list->addWidget(m_where);
    list->addWidget(m_view, 1);
    auto* layout = new QHBoxLayout(this);
    layout->addLayout(list, 1);
    layout->addLayout(buttons);
    resize(560, 380);

    connect(m_view, &cFolderView::openRequested, this, &fOrgFavorite::open);
    connect(m_view, &cFolderView::goUpRequested, this, [this] {
        // Going up stops at the favourites root; otherwise the view moves to the folder part of
        // the shown path with its separator stripped.
        if (shownFolder() != m_root)
            go(GetFolderPart(StripSeparator(shownFolder())));
    });
    connect(m_view, &cFolderView::renameRequested, this, [this] { rename(); });
    connect(m_view, &cFolderView::deleteRequested, this, [this] { remove(); });
    go(m_root);
}

QString fOrgFavorite::shownFolder() const {
    return m_view->folder();
}

void fOrgFavorite::go(const QString& folder) {
    m_view->navigate(folder);
    m_where->setText(shownFolder());
}

void fOrgFavorite::open(const QString& name) {
    // Folders are entered; the shortcuts themselves are only arranged here.
    const QString path = shownFolder() + name;
    if (QFileInfo(path).isDir())
        go(path);
}

void fOrgFavorite::changed() {
    // Pending change notifications are flushed before the view re-reads, which keeps the
    // selection.
    biv::ChangeNotifier::instance().flush();
    m_view->refresh();
}

void fOrgFavorite::newFolder() {
    fNewFolder dlg(this);
    if (!mmFileOper::NewFolderWithDialog(shownFolder(), &dlg).isEmpty())
        changed();
}

void fOrgFavorite::rename() {
    const QString name = m_view->firstSelectedName();
    if (name.isEmpty())
        return;
    fRename dlg(this);
    if (!mmFileOper::RenameWithDialog(this, &dlg, shownFolder() + name).isEmpty())
        changed();
}

void fOrgFavorite::moveToFolder() {
    const QStringList names = m_view->selectedNames();
    if (names.isEmpty())
        return;
    QFileDialog dlg(this, QStringLiteral("Move to Folder"), m_root);
    dlg.setObjectName(QStringLiteral("fMoveToFolder"));
    dlg.setOption(QFileDialog::DontUseNativeDialog);
    dlg.setFileMode(QFileDialog::Directory);
    dlg.setOption(QFileDialog::ShowDirsOnly);
    if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty())
        return;
    // Cleaned with a trailing separator so the prefix tests below compare whole folder names, e.g.
    // root "/f/" does not match target "/fx/".
    const QString target = AppendSeparator(QDir::cleanPath(dlg.selectedFiles().first()));
    // The favourites stay among the favourites, and a folder cannot go into itself.
    bool refused = !target.startsWith(m_root) || target == shownFolder();
    for (const QString& n : names)
        refused = refused || target.startsWith(AppendSeparator(shownFolder() + n));
    if (refused) {
        QMessageBox box(QMessageBox::Warning, QApplication::applicationName(),
                        QStringLiteral("Choose another folder of the favourites than ") +
                            QuoteSingle(target) + QStringLiteral("."),
                        QMessageBox::Ok, this);
        box.setObjectName(QStringLiteral("fMoveRefused"));
        box.setTextFormat(Qt::PlainText);
        box.exec();
        return;
    }
    // The view is refreshed only when the move reports success.
    if (mmFileOper::MoveItems(this, shownFolder(), target, names, true))
        changed();
}

void fOrgFavorite::remove() {
    const QStringList names = m_view->selectedNames();
    if (names.isEmpty())
        return;
    if (mmFileOper::DeleteItems(this, shownFolder(), names, true))
        changed();
}
