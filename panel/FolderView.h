#pragma once
// The panel's folder view: one folder model shown in one of five styles (large
// icons, details, small icons, list, thumbnails), with the panel's own mouse and
// key handling raised as signals for the panel to route, and the status texts.
#include "FolderModel.h"

#include <QColor>
#include <QFont>
#include <QPersistentModelIndex>
#include <QPointer>
#include <QThreadPool>
#include <QTimer>
#include <QWidget>
#include <memory>
#include <vector>

class QAbstractItemView;
class QItemSelectionModel;
class QListView;
class QStackedWidget;
class QTreeView;
class cFolderDelegate;
class QMouseEvent;
class QKeyEvent;
class cQuickFilterBox;
class cFolderSizeJob;

// The panel's click rule on a list's viewport: a double click on an item opens it and on empty
// space goes up; with single-click opening one click (no Ctrl or Shift, no drag) does the same.
class cClickRule {
public:
    enum Action { None, Open, GoUp };
    // What a mouse event on the viewport of view asks for; *row is the item's row for Open.
    // *taken: the event must go no further (a double click the rule has answered).
    Action mouse(QAbstractItemView* view, QMouseEvent* e, bool openOneClick, int* row, bool* taken);

private:
    QPersistentModelIndex m_pressed;
    QPoint m_pressPos;
    bool m_pressOnEmpty = false;
};

class cFolderView : public QWidget {
    Q_OBJECT
public:
    enum ViewStyle { LargeIcons = 0, Details = 1, SmallIcons = 2, List = 3, Thumbnails = 4 };

    explicit cFolderView(QWidget* parent = nullptr);
    ~cFolderView() override;

    // Gives a list the look of an icon style: LargeIcons, SmallIcons, List or Thumbnails.
    static void applyIconStyle(QListView* view, int style);

    // Shows a folder. False, with the unavailable status text, when path is not an
    // existing folder; the rows arrive in the background (folderLoaded).
    bool navigate(const QString& path);
    QString folder() const { return m_model->folder(); } // with its trailing "/"
    // Reads the folder again, keeping the selection.
    void refresh() { m_model->refresh(); }
    bool isLoading() const { return m_model->isLoading(); }

    int viewStyle() const { return m_style; }
    // Shows the folder in a style 0 to 4; any other value changes nothing (false).
    bool SwitchView(int nStyle);

    // Font and colours of the list (white background and black text by default).
    void SetFontColor(const QFont& font, const QColor& back = QColor(0xFF, 0xFF, 0xFF),
                      const QColor& fore = QColor(0, 0, 0));
    QColor backColor() const { return m_back; }
    QColor foreColor() const { return m_fore; }

    // The width of the details view's first column, kept across folders.
    void GetColWidth();
    void SetColWidth();
    int savedColWidth() const { return m_savedColWidth; }

    // 0: items open on double click; otherwise on a single click.
    void setOpenOneClick(int n) { m_openOneClick = n; }
    int openOneClick() const { return m_openOneClick; }
    // Name underlining: 1 none, 2 under the pointer, 3 all names.
    void setUnderline(int n);
    int underline() const { return m_underline; }
    void setShowHidden(bool show) { m_model->setShowHidden(show); }
    bool showHidden() const { return m_model->showHidden(); }

    int itemCount() const { return m_model->rowCount(); }
    int GetSelectedCount() const;
    // Full names (extension included) in the order shown.
    QStringList selectedNames() const;
    QString firstSelectedName() const;
    void SetSelectedFiles(const QStringList& names);
    void InvertSelection();
    void selectAll();

    // Quick search: letters typed in the list move to the first name that begins with
    // them, else to the first that holds them, with a small box showing the text (Esc or
    // a pause clears it). Quick filter: the list shows only the names matching the text
    // (* and ? accepted) until it is cleared. Both match off the UI thread.
    void toggleQuickFilter(); // Ctrl+Shift+F: starts a filter, or clears the one in force
    void clearQuickFilter();
    bool quickFilterActive() const { return m_filterMode; }
    QString quickFilterText() const { return m_filterMode ? m_quickText : QString(); }
    QString quickSearchText() const { return m_filterMode ? QString() : m_quickText; }
    // Types text into the search (or the filter, when one is in force) as keys would.
    void typeQuickText(const QString& text);

    // Alt+Shift+Return: the total size of the selected folders (or of the folder under the
    // cursor) on a job; shown in the Size column and the status line. False when there is
    // no folder to measure. A second call while one runs cancels it.
    bool computeFolderSizes();
    cFolderSizeJob* folderSizeJob() const;

    // Status texts are always shown upper-cased.
    QString statusText() const { return m_status; }
    void setStatusText(const QString& text);
    // Raises NotifySelection and rewrites the status text.
    void UpdateStatus();
    // Runs UpdateStatus once, 100 ms after the last of a burst of calls.
    void TimerUpdate() { m_statusTimer.start(); }

    cFolderModel* model() const { return m_model; }
    QAbstractItemView* currentView() const;
    QTreeView* detailsView() const { return m_details; }
    QListView* iconView() const { return m_icons; }
    // The size of every item in the icon and list styles (invalid in details).
    QSize cellSize() const;
    // The row under the mouse pointer (-1 when none).
    int hoverRow() const { return m_hover.isValid() ? m_hover.row() : -1; }

signals:
    void NotifySelection(int nCnt, const QString& sFile);
    void statusTextChanged(const QString& text);
    // Backspace, a double click on empty space, a single click there with
    // single-click opening.
    void goUpRequested();
    // Enter, a double click on an item, a single click with single-click opening.
    void openRequested(const QString& sName);
    void renameRequested(const QString& sName);
    // The file keys: Delete, Ctrl+X, Ctrl+C and Ctrl+V act on the files, not on the
    // names' text.
    void deleteRequested();
    void cutRequested();
    void copyRequested();
    void pasteRequested();
    void contextMenuRequested(const QPoint& globalPos);
    // Files were dropped on the view: to be copied (or moved) into targetFolder, which is
    // the folder under the pointer or the shown folder. Raised after the drop has ended.
    void filesDropped(const QStringList& files, const QString& targetFolder, bool move);
    // The listing ended; error is errno (0 when the folder was read).
    void folderLoaded(const QString& folder, int error);
    // A folder could not be shown or went away while shown.
    void folderUnavailable(const QString& folder);
    // A quick search found row (-1: no name matches text).
    void quickSearchDone(const QString& text, int row);
    // Folder sizes were computed (or failed, or were cancelled): the status text says which.
    void folderSizesDone(const QString& statusText);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void attach(QAbstractItemView* view);
    void detach(QAbstractItemView* view);
    void applyStyleGeometry();
    void applyPalette(QAbstractItemView* view);
    void setHover(const QModelIndex& index);
    QAbstractItemView* viewOf(QObject* watched) const;
    void saveSelection();
    void restoreSelection();
    void showUnavailable(const QString& folder);
    QString dropFolderAt(QAbstractItemView* view, const QPoint& pos) const;
    bool handleDrag(QAbstractItemView* view, QEvent* event);
    bool handleQuickKey(QKeyEvent* ke);
    void applyQuickText();
    void resetQuick();
    void showSearchResult(const QString& text, int row);
    void onSizesDone();

    cFolderModel* m_model;
    QItemSelectionModel* m_sel;
    QStackedWidget* m_stack;
    QTreeView* m_details;
    QListView* m_icons;
    cFolderDelegate* m_delegate;
    QTimer m_statusTimer;
    // A folder whose listing has not answered: first said to be loading, then unavailable.
    QTimer m_loadingTimer, m_answerTimer;
    void showLoadState(bool unavailable);
    int m_style = List;
    int m_openOneClick = 0;
    int m_underline = 1;
    int m_savedColWidth = 0;
    int m_colWidths[cFolderModel::ColumnCount] = {};
    QColor m_back{0xFF, 0xFF, 0xFF};
    QColor m_fore{0, 0, 0};
    QString m_status;
    QPersistentModelIndex m_hover;
    cClickRule m_clicks;
    QStringList m_dragFiles; // what the drag over the list carries
    // Kept across a re-read of the same folder.
    QString m_resetFolder;
    QStringList m_resetSelection;
    QString m_resetCurrent;
    // Quick search and filter.
    cQuickFilterBox* m_quickBox;
    QString m_quickText;
    bool m_filterMode = false;
    // Selected rows the filter hides now, selected again when they show.
    QStringList m_unshownSelection;
    QString m_unshownCurrent;
    QThreadPool m_searchPool;
    quint64 m_searchGeneration = 0;
    std::shared_ptr<const std::vector<QString>> m_searchNames; // the rows' names, in row order
    QPointer<cFolderSizeJob> m_sizeJob;
};
