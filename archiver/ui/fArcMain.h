#pragma once
// The archive browser: the entries of one archive folder above a tree of the
// archive's folders, an address box, two toolbars and a status line. Entries are
// viewed, extracted, and (ZIP and LHA) added and deleted.
#include "mArcBrowse.h"

#include <QStringList>
#include <QTimer>
#include <QWidget>

class QAction;
class QComboBox;
class QItemSelectionModel;
class QLabel;
class QListView;
class QMenu;
class QSplitter;
class QStandardItemModel;
class QToolBar;
class QTreeView;
class QTreeWidget;
class QTreeWidgetItem;

class fArcMain : public QWidget {
    Q_OBJECT
public:
    explicit fArcMain(QWidget* parent = nullptr);
    ~fArcMain() override;

    // Lists ArcFile again and shows the folder with that key.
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
    // Extracts the selection into a private staging folder of the work folder and
    // gives the staged items (files and folders of the current archive folder):
    // what a drag out of the list or a copy hands to other programs.
    QStringList StageSelection();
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
    void buildTree(const QString& key, QString* selected);
    void fillList(const QString& key);
    void updateCommands();
    void showSelectionCount();
    void selectNode(const QString& key);
    void addressEntered();
    void dropTimer();
    bool acceptsDrop(const class QMimeData* data) const;
    QWidget* currentView() const;

    QList<mArcBrowse::Row> m_rows;
    QStringList m_columns;
    QStandardItemModel* m_model;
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
