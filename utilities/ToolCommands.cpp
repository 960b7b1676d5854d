/*
 * Adds the tool commands to the main window's menu and ties each one to the active panel. Every
 * handler reads the panel's folder and selection through selectionOf, then opens the viewer,
 * toggles the quick-view dock, or opens the rename dialog, the find window or a checksum tool. The
 * panel is looked up through panelAt and activeIndex each time a command fires, so the commands
 * follow whichever panel is active at that moment. Each action is also added to the main window
 * with a window-wide shortcut, so its key works while the menu is closed.
 */
#include "ToolCommands.h"

#include "QuickView.h"
#include "fChecksums.h"
#include "fFindFiles.h"
#include "fMultiRename.h"
#include "fViewer.h"

#include "BivFolderBrowser.h"
#include "platform/FsProbe.h"

#include <QAction>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMainWindow>
#include <QMenu>
#include <QMessageBox>

namespace biv {

namespace {

// names are the selected entries, relative to folder; joined to it they give full paths.
struct PanelSelection {
    QString folder; // local folder with a trailing "/", empty when the panel shows no folder
    QStringList names;
};

// Found files listed in a panel count as a folder's items with withResults (their names
// are then paths relative to the folder searched).
PanelSelection selectionOf(BivFolderBrowser* panel, bool withResults = false) {
    PanelSelection s;
    const QString url = panel->SelFolder_URL();
    const BivFolderBrowser::Shown shown = panel->shown();
    // Any other view gives an empty selection, which the handlers treat as having no usable
    // folder.
    if (shown != BivFolderBrowser::Shown::Folder &&
        !(withResults && shown == BivFolderBrowser::Shown::Results))
        return s;
    // Asked without waiting on a hanging mount: no answer counts as a folder.
    if (const std::optional<bool> dir = fsprobe::isDir(url); dir && !*dir)
        return s;
    // The trailing slash lets folder + name form a path directly.
    s.folder = url.endsWith(QLatin1Char('/')) ? url : url + QLatin1Char('/');
    QString list;
    panel->GetSelectedFileList(list);
    // The panel returns its selection as one string separated by CRLF; SkipEmptyParts drops empty
    // pieces, such as the one after a trailing separator.
    for (const QString& n : list.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts))
        s.names << n;
    return s;
}

QAction* addItem(QMainWindow* main, QMenu* menu, const char* name, const char* caption,
                 const QKeySequence& key) {
    QAction* a = menu->addAction(QLatin1String(caption));
    a->setObjectName(QLatin1String(name));
    a->setShortcut(key);
    // A window-wide context plus main->addAction make the key work anywhere in the main window,
    // not only while the menu is open.
    a->setShortcutContext(Qt::WindowShortcut);
    main->addAction(a);
    return a;
}

} // namespace

void installToolCommands(QMainWindow* main, QMenu* menu, BivFolderBrowser* left, BivFolderBrowser* right,
                         std::function<int()> activeIndex) {
    // Index 1 maps to the right panel; every other index maps to the left one.
    installToolCommands(
        main, menu, [left, right](int i) { return i == 1 ? right : left; }, std::move(activeIndex));
}

void installToolCommands(QMainWindow* main, QMenu* menu, std::function<BivFolderBrowser*(int)> panelAt,
                         std::function<int()> activeIndex) {
    // With no activeIndex, or any answer other than 1, the left panel (index 0) counts as active.
    auto active = [panelAt, activeIndex] { return panelAt(activeIndex && activeIndex() == 1 ? 1 : 0); };
    // One quick-view dock is made here for the main window and shown or hidden by its menu item.
    auto* quick = new cQuickView(main, panelAt, activeIndex);
    menu->addSeparator();
    QAction* view = addItem(main, menu, "mnuCmdViewFile", "&View File", QKeySequence(Qt::SHIFT | Qt::Key_F3));
    QAction* quickItem =
        addItem(main, menu, "mnuCmdQuickView", "&Quick View", QKeySequence(Qt::CTRL | Qt::Key_Q));
    quickItem->setCheckable(true);
    QAction* rename =
        addItem(main, menu, "mnuCmdMultiRename", "M&ulti-Rename...", QKeySequence(Qt::SHIFT | Qt::Key_F2));
    QAction* find =
        addItem(main, menu, "mnuCmdFindHere", "Find Files &Here...", QKeySequence(Qt::ALT | Qt::Key_F7));
    QAction* create = addItem(main, menu, "mnuCmdSumCreate", "Create Check&sum File...",
                              QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_K));
    QAction* verify = addItem(main, menu, "mnuCmdSumVerify", "V&erify Checksum File...",
                              QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_L));

    QObject::connect(view, &QAction::triggered, main, [main, active] {
        const PanelSelection s = selectionOf(active(), true);
        // Anything other than exactly one selected name counts as a definite "not a file". With
        // one name, only a definite no from the probe shows the message.
        const std::optional<bool> file =
            s.names.size() == 1 ? fsprobe::isFile(s.folder + s.names.first()) : std::optional<bool>(false);
        if (file && !*file) { // no answer yet: the viewer reads it on its own thread
            QMessageBox::information(main, QStringLiteral("View File"),
                                     QStringLiteral("Select one file to view."));
            return;
        }
        fViewer::view(s.folder + s.names.first(), main);
    });
    QObject::connect(quickItem, &QAction::triggered, main, [quick] { quick->toggle(); });
    // Keeps the check mark in step with the dock when the dock is shown or hidden by some other
    // means than this item.
    QObject::connect(quick, &QDockWidget::visibilityChanged, quickItem,
                     [quickItem, quick] { quickItem->setChecked(quick->isVisible()); });
    QObject::connect(rename, &QAction::triggered, main, [main, active] {
        const PanelSelection s = selectionOf(active());
        // Needs a folder view and at least one selected name; a results list is refused because
        // selectionOf is called here without withResults.
        if (s.folder.isEmpty() || s.names.isEmpty()) {
            QMessageBox::information(
                main, QStringLiteral("Multi-Rename"),
                QStringLiteral("Select the files to rename in a folder of this computer."));
            return;
        }
        fMultiRename dialog(s.folder, s.names, main);
        dialog.exec();
    });
    QObject::connect(find, &QAction::triggered, main, [main, active, panelAt, activeIndex] {
        BivFolderBrowser* a = active();
        // The other panel is the inactive one: index 0 when the active index is 1, otherwise 1.
        BivFolderBrowser* other = panelAt(activeIndex && activeIndex() == 1 ? 0 : 1);
        const PanelSelection s = selectionOf(a);
        // The search starts in the home folder when the panel has none. The second callback asks
        // the other panel for its folder when it is called. The third takes the panel that was
        // active when the window opened to a found file's folder and selects that file.
        auto* w = new fFindFiles(
            s.folder.isEmpty() ? QDir::homePath() : s.folder, [other] { return selectionOf(other).folder; },
            [a](const QString& path) {
                const QFileInfo fi(path);
                if (a->NavigateTV(fi.absolutePath() + QLatin1Char('/')))
                    a->SetSelectedFiles(fi.fileName() + QStringLiteral("\r\n"));
            },
            main);
        // The active panel when the button is pressed.
        w->setFeed([active, main](const QString& root, const QStringList& paths) {
            BivFolderBrowser* target = active();
            target->ShowSearchResults(root, paths);
            main->activateWindow();
            target->setFocus();
        });
        // Nothing else keeps w, so the window deletes itself when closed.
        w->setAttribute(Qt::WA_DeleteOnClose);
        w->show();
    });
    QObject::connect(create, &QAction::triggered, main, [main, active] {
        const PanelSelection s = selectionOf(active());
        if (s.folder.isEmpty()) {
            QMessageBox::information(
                main, QStringLiteral("Create Checksum File"),
                QStringLiteral("Checksums are made of files in a folder of this computer."));
            return;
        }
        // s.names may be empty here; only the folder is required.
        fCreateChecksums::run(s.folder, s.names, main);
    });
    QObject::connect(verify, &QAction::triggered, main, [main, active] {
        const PanelSelection s = selectionOf(active());
        QString path;
        // A single selected regular file is taken as the checksum file; otherwise the user picks
        // one, starting in the panel's folder or the home folder.
        if (s.names.size() == 1 && QFileInfo(s.folder + s.names.first()).isFile())
            path = s.folder + s.names.first();
        else
            path = QFileDialog::getOpenFileName(main, QStringLiteral("Verify Checksum File"),
                                                s.folder.isEmpty() ? QDir::homePath() : s.folder);
        // A cancelled file dialog gives an empty path, and nothing runs.
        if (!path.isEmpty())
            fVerifyChecksums::run(path, main);
    });
}

} // namespace biv
