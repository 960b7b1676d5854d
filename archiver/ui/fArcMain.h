#pragma once
// The archive browser: the entries of one archive folder above a tree of the
// archive's folders, an address box, two toolbars and a status line. Entries are
// viewed, extracted, and (ZIP and LHA) added and deleted.
#include "cArcSession.h"
#include "mArcBrowse.h"

#include <QStringList>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <memory>

namespace biv {
class cJob;
}
class QAction;
class QComboBox;
class QItemSelectionModel;
class QLabel;
class QListView;
class QMenu;
class QSplitter;
class QToolBar;
class QTreeView;
class QTreeWidget;
class QTreeWidgetItem;
class cArcListModel;

class fArcMain : public QWidget {
    Q_OBJECT
public:
    // The window works on its own session: the archive, its folder, its kind.
    explicit fArcMain(ArcSessionPtr session, QWidget* parent = nullptr);
    ~fArcMain() override;

    ArcSessionPtr Session() const { return m_session; }
    // Shows a running job of this window (extraction, writing) in the status line until it ends.
    void ObserveJob(biv::cJob* job);

    // Lists ArcFile again (as a job: the tree and list are filled when it ends) and shows the
    // folder with that key.
    void FillControl(const QString& key);

    // The keys of the selected list items, in list order.
    QStringList SelectedKeys() const;
    QString SelectedEntryList() const;
    // The key of the selected tree node ("\" at the root).
    QString CurrentKey() const;
    // The keys and texts of the list, in list order.
    QStringList ListKeys() const;
    QStringList ListTexts() const;
    QStringList ColumnHeadings() const;
    int ViewMode() const { return m_view; }
    void SelectKeys(const QStringList& keys);

    // Commands.
    void GoUp();
    void OpenItem(const QString& key);
    void ExtractCmd();
    void AddCmd();
    void DeleteCmd();
    void AddPaths(const QStringList& paths);
    void SortBy(int column);
    void SetView(int mode); // 0 large icons, 1 small icons, 2 list, 3 details
    void SelectAll();
    void InvertSelection();
    void SetTreeShown(bool shown);
    // What a drag out of the list carries: the selection's copies, extracted by a job that starts
    // now; a drop waits for them to be whole. Null when nothing is selected.
    class QMimeData* DragData();
    void CopyCmd();
    // The percentage of the free height the list takes (10 to 90).
    int SplitPercent() const;

    QToolBar* tBar1;
    QComboBox* cmbURL;
    QTreeView* LV1;      // details view
    QListView* LV1Icons; // icon and list views of the same items
    QTreeWidget* TV1;
    QToolBar* tBar2;
    QLabel* sBar1;
    QMenu* mnuEdit;
    QAction *actAdd, *actExtract, *actDelete, *actGoUp, *actTree;

protected:
    void closeEvent(class QCloseEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    // Runs a write of the archive as a job in the archive's queue; the list is filled again
    // for key once it is done. write gives false with "title\ntext" of its message.
    void startWrite(const QString& title, std::function<bool(QString* error)> write, const QString& key);
    void showWriteError(const QString& error);
    void showListing(std::shared_ptr<const mArcBrowse::Listing> listing, const QString& key);
    void buildTree(const QString& key, QString* selected);
    void fillList(const QString& key);
    void updateCommands();
    void showSelectionCount();
    void selectNode(const QString& key);
    void addressEntered();
    void dropTimer();
    bool acceptsDrop(const class QMimeData* data) const;
    QWidget* currentView() const;

    ArcSessionPtr m_session;
    QString m_shownKey;       // the folder the list shows
    QString m_statusText;     // the status line when no job runs
    int m_running = 0;        // jobs of this window not ended yet
    int m_listGeneration = 0; // the latest listing started: only it is shown
    bool m_buildingTree = false;
    std::shared_ptr<const mArcBrowse::Listing> m_listing; // the archive as last listed
    QStringList m_columns;
    cArcListModel* m_model;
    QSplitter* m_split;
    QTimer tmrOLE;
    QStringList m_pending;
    int m_sortColumn = 0;
    bool m_ascending = false;
    int m_view = 3;
    bool m_noItemAtPress = false;
    QPoint m_pressPos;
    bool m_dragArmed = false;
    QStringList m_stages; // staging folders, removed with the window
};
