/*
 * A dock holding a viewer that opens the file the active panel points at. Each watched panel's
 * selection signal posts follow(), which chooses the panel from m_active and m_panelAt. follow()
 * takes the current search result's path when the panel shows results, otherwise the folder view's
 * current item or its single selected item, and opens it unless it is already shown. toggle()
 * places the dock on the side away from the active panel. The viewer reloads a file it reports as
 * changed on disk.
 */
#include "QuickView.h"

#include "ViewerWidget.h"

#include "BivFolderBrowser.h"
#include "FolderModel.h"
#include "FolderView.h"
#include "SearchResults.h"

#include <QAbstractItemView>
#include <QItemSelectionModel>

#include <QMainWindow>
#include <QTimer>

namespace biv {

// Index 1 maps to the right panel; any other index maps to the left one.
cQuickView::cQuickView(QMainWindow* main, BivFolderBrowser* left, BivFolderBrowser* right,
                       std::function<int()> activeIndex)
    : cQuickView(
          main, [left, right](int i) { return i == 1 ? right : left; }, std::move(activeIndex)) {}

cQuickView::cQuickView(QMainWindow* main, std::function<BivFolderBrowser*(int)> panelAt,
                       std::function<int()> activeIndex)
    : QDockWidget(QStringLiteral("Quick View"), main), m_main(main), m_panelAt(std::move(panelAt)),
      m_active(std::move(activeIndex)) {
    setObjectName(QStringLiteral("QuickView"));
    m_viewer = new cViewerWidget(this);
    setWidget(m_viewer);
    setFeatures(QDockWidget::DockWidgetClosable | QDockWidget::DockWidgetMovable);
    hide();
    // A glance shows the file as it is now: a change on disk is read again at once.
    connect(m_viewer, &cViewerWidget::statusChanged, this, [this] {
        if (m_viewer->isChangedOnDisk())
            QTimer::singleShot(0, m_viewer, &cViewerWidget::reload);
    });
    // Only indexes 0 and 1 are watched at construction, and a null panel is skipped; panels made
    // later come in through watch().
    for (int i = 0; i < 2; ++i)
        if (BivFolderBrowser* p = m_panelAt(i))
            watch(p);
}

void cQuickView::watch(BivFolderBrowser* p) {
    connect(p, &BivFolderBrowser::NotifySelection, this, [this] {
        // After the panel has finished its own update.
        QTimer::singleShot(0, this, &cQuickView::follow);
    });
}

void cQuickView::toggle() {
    if (isVisible()) {
        hide();
        return;
    }
    const int a = m_active ? m_active() : 0;
    // With the left panel (0) active the dock goes to the right area, otherwise to the left.
    m_main->addDockWidget(a == 0 ? Qt::RightDockWidgetArea : Qt::LeftDockWidgetArea, this);
    show();
    resize(m_main->width() / 2, height());
    // Sets the dock to a third of the window's width; the resize() before it does not fix the
    // final width.
    m_main->resizeDocks({this}, {m_main->width() / 3}, Qt::Horizontal);
    // Opening the dock fires no selection signal, so the current file is fetched here.
    follow();
}

void cQuickView::follow() {
    // A hidden dock does no work for selection changes.
    if (!isVisible())
        return;
    const int a = m_active ? m_active() : 0;
    // Any index other than 1 is treated as the left panel.
    BivFolderBrowser* panel = m_panelAt(a == 1 ? 1 : 0);
    if (!panel)
        return;
    // A panel that shows search results takes the current result's path, and nothing else is
    // tried. An empty path or the file already open changes nothing.
    if (cSearchResults* found = panel->searchResults()) {
        const QString path = found->currentPath();
        if (!path.isEmpty() && path != m_viewer->path()) {
            setWindowTitle(QStringLiteral("Quick View - %1").arg(path.section(QLatin1Char('/'), -1)));
            m_viewer->openFile(path);
        }
        return;
    }
    if (panel->shown() != BivFolderBrowser::Shown::Folder)
        return;
    // The item under the cursor; else the one selected item.
    QString name;
    cFolderView* list = panel->folderView();
    const QModelIndex cur = list && list->currentView() && list->currentView()->selectionModel()
                                ? list->currentView()->selectionModel()->currentIndex()
                                : QModelIndex();
    if (cur.isValid())
        name = list->model()->nameAt(cur.row());
    if (name.isEmpty() && panel->GetSelectedCount(name) != 1)
        return;
    const QString folder = panel->SelFolder_URL();
    if (name.isEmpty())
        return;
    // Folders are passed over, as the listing knows them: nothing here touches the
    // file system (a dead mount would hold the window), the viewer reads on its own thread.
    const cFolderEntry* entry = list ? list->model()->entry(list->model()->rowOf(name)) : nullptr;
    if (!entry || entry->isDir())
        return;
    // Joins folder and name with exactly one slash.
    const QString path = (folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/')) + name;
    if (path == m_viewer->path())
        return;
    setWindowTitle(QStringLiteral("Quick View - %1").arg(name));
    m_viewer->openFile(path);
}

} // namespace biv
