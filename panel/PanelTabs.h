#pragma once
// The tabs of one side of the main window: each tab is a panel of its own (its folder,
// history, view style and sorting), shown one at a time in the side's place, with a tab
// bar above it only while there is more than one tab. Tabs restored from the settings
// make their panel when they are first shown.
#include "PanelLocation.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QString>

#include <functional>

class BivFolderBrowser;
class QMenu;
class QTabBar;
class QWidget;

// What a tab keeps, and what the settings keep of it.
struct cPanelTabState {
    QString location; // a folder with its "/", a place's parsing name, or a page
    int style = 3;
    int sortColumn = 0;
    Qt::SortOrder sortOrder = Qt::AscendingOrder;
    QString name; // given by the user; empty: the location's own name
    bool locked = false;
    bool operator==(const cPanelTabState&) const = default;
};

class cPanelTabs : public QObject {
    Q_OBJECT
public:
    // Panels are made by makePanel (the host sets them up) as children of area.
    cPanelTabs(QWidget* area, std::function<BivFolderBrowser*()> makePanel, QObject* parent = nullptr);
    ~cPanelTabs() override;

    QTabBar* tabBar() const { return m_bar; }
    int count() const { return int(m_tabs.size()); }
    int currentIndex() const { return m_current; }
    // The current tab's panel, made when it is missing.
    BivFolderBrowser* currentPanel();
    // A tab's panel; null for a restored tab not shown yet.
    BivFolderBrowser* panelAt(int i) const;
    int indexOf(const BivFolderBrowser* panel) const;
    // Every panel made so far.
    QList<BivFolderBrowser*> panels() const;

    cPanelTabState stateAt(int i) const;
    QList<cPanelTabState> states() const;
    // The text on a tab: its name, else its location's own name, on one line; a locked
    // tab's text starts with "* ".
    QString tabText(int i) const;

    // The first tab, with a panel that goes nowhere yet.
    BivFolderBrowser* addFirstTab();
    // A tab that makes its panel when first shown.
    void insertTab(int at, const cPanelTabState& state);
    // Keeps a tab's name, lock and sorting (the panel keeps its own location and style).
    void setTabState(int i, const cPanelTabState& state);

    // The commands.
    int newTab(); // a tab on the current tab's location, after it
    int openTab(const cPanelLocation& loc, int at, const cPanelTabState& looks);
    bool closeTab(int i); // the last tab stays
    bool reopenClosed();
    bool canReopen() const { return !m_closed.isEmpty(); }
    void moveTab(int from, int to);
    void renameTab(int i, const QString& name);
    // Asks for the new name.
    void renameTabAsked(int i);
    void setLocked(int i, bool locked);
    bool isLocked(int i) const;
    void setCurrentIndex(int i);
    void next();
    void previous();
    // The menu of a tab (also the tab bar's context menu).
    void fillMenu(QMenu* menu, int i);

    // The place of the side: the tab bar on top when shown, the current panel below.
    void setGeometry(const QRect& r);
    QRect geometry() const { return m_rect; }

signals:
    void currentPanelChanged(BivFolderBrowser* now, BivFolderBrowser* before);
    void tabsChanged(); // added, closed, moved, renamed, locked: the layout or texts differ
    void activated();   // the user used the tab bar: its side becomes the active one

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    struct Tab {
        QPointer<BivFolderBrowser> panel;
        cPanelTabState state;
    };
    BivFolderBrowser* makePanel(Tab& t);
    void goTo(BivFolderBrowser* p, const cPanelLocation& loc);
    void applyLooks(BivFolderBrowser* p, const cPanelTabState& s);
    void applySort(BivFolderBrowser* p, const cPanelTabState& s);
    void applyLock(Tab& t);
    void refreshText(int i);
    void showCurrent();
    void onBarCurrentChanged(int i);

    QWidget* m_area;
    std::function<BivFolderBrowser*()> m_make;
    QTabBar* m_bar;
    QList<Tab> m_tabs;
    QList<cPanelTabState> m_closed;
    int m_current = -1;
    QPointer<BivFolderBrowser> m_shown;
    QRect m_rect;
    bool m_syncing = false;
};
