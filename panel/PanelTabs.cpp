/*
 * Keeps an ordered list of tabs, each with a saved cPanelTabState and, once made, its own
 * BivFolderBrowser. The list runs in step with a QTabBar shown only for two or more tabs. Panels
 * come from the factory given to the constructor, made when a tab first becomes current or opens.
 * Only the current panel is shown, laid out in the rectangle last given to setGeometry. Every bar
 * insertion or removal runs under m_syncing, so the bar's signals cannot act on a half-changed
 * list, and tabMoved mirrors drag moves into m_tabs. Locked tabs guard their panel so that
 * navigation opens a new tab instead. Closed tabs' states are kept for reopening.
 */
#include "PanelTabs.h"

#include "BivFolderBrowser.h"
#include "FolderModel.h"
#include "FolderView.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDir>
#include <QHeaderView>
#include <QInputDialog>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QTabBar>
#include <QTimer>
#include <QTreeView>
#include <QWheelEvent>

namespace {

// closeTab drops the oldest closed tab once more than this are kept.
constexpr int kClosedKept = 20;
// A longer text keeps 19 characters from each end around one marker character, 39 in all.
constexpr int kTabTextMax = 40;

// A name on one line: line breaks and other control characters would break the bar.
QString oneLine(const QString& s) {
    // Each character is replaced by at most one, so the length stays the same.
    QString out;
    out.reserve(s.size());
    for (const QChar c : s) {
        if (c == QLatin1Char('\n') || c == QLatin1Char('\r'))
            out += QChar(0x21B5);
        else if (c.category() == QChar::Other_Control)
            out += QChar(0xFFFD);
        else
            out += c;
    }
    return out;
}

QString nameOf(const QString& location) {
    if (location.isEmpty())
        return {};
    if (location.contains(QLatin1String(":///")) || location.contains(QLatin1String("://"))) {
        cPanelLocation l = cPanelLocation::page(location);
        return l.shortName();
    }
    return cPanelLocation::make(cPanelLocation::Kind::Folder, location).shortName();
}

// A small padlock for locked tabs (themes without one are common).
QIcon lockIcon() {
    // Drawn once into a 12-pixel pixmap on the first call, then reused.
    static QIcon icon = [] {
        QPixmap pm(12, 12);
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(QColor(0x50, 0x50, 0x50), 1.5));
        p.drawArc(QRectF(3, 0.75, 6, 8), 0, 180 * 16);
        p.drawLine(QPointF(3, 4.75), QPointF(3, 6));
        p.drawLine(QPointF(9, 4.75), QPointF(9, 6));
        p.setBrush(QColor(0xC8, 0x9A, 0x20));
        p.setPen(QPen(QColor(0x70, 0x50, 0x10), 1));
        p.drawRect(QRectF(1.5, 5.5, 9, 6));
        return QIcon(pm);
    }();
    return icon;
}

} // namespace

cPanelTabs::cPanelTabs(QWidget* area, std::function<BivFolderBrowser*()> makePanel, QObject* parent)
    : QObject(parent), m_area(area), m_make(std::move(makePanel)) {
    // The bar starts hidden and takes no focus. Its event filter handles clicks, the wheel and the
    // context menu, and drags arrive in tabMoved.
    m_bar = new QTabBar(area);
    m_bar->setObjectName(QStringLiteral("tabBar"));
    m_bar->setMovable(true);
    m_bar->setTabsClosable(false);
    m_bar->setExpanding(false);
    m_bar->setUsesScrollButtons(true);
    m_bar->setElideMode(Qt::ElideMiddle);
    m_bar->setDocumentMode(true);
    m_bar->setFocusPolicy(Qt::NoFocus);
    m_bar->setContextMenuPolicy(Qt::DefaultContextMenu);
    m_bar->hide();
    m_bar->installEventFilter(this);
    connect(m_bar, &QTabBar::currentChanged, this, &cPanelTabs::onBarCurrentChanged);
    connect(m_bar, &QTabBar::tabMoved, this, [this](int from, int to) {
        // Moves made by insertTab or removeTab under m_syncing, or with indices outside m_tabs,
        // are ignored, so the list follows only real moves on the bar.
        if (m_syncing || from < 0 || to < 0 || from >= count() || to >= count())
            return;
        m_tabs.move(from, to);
        m_current = m_bar->currentIndex();
        emit tabsChanged();
    });
}

cPanelTabs::~cPanelTabs() {
    // The panels may outlive their tabs (they belong to the area): no guard points here.
    for (const Tab& t : m_tabs)
        if (t.panel)
            t.panel->setNavigationGuard(nullptr);
}

BivFolderBrowser* cPanelTabs::panelAt(int i) const {
    // A tab whose panel is not made yet gives null here, unlike currentPanel.
    return i >= 0 && i < count() ? m_tabs[i].panel.data() : nullptr;
}

int cPanelTabs::indexOf(const BivFolderBrowser* panel) const {
    for (int i = 0; i < count(); ++i)
        if (panel && m_tabs[i].panel == panel)
            return i;
    return -1;
}

QList<BivFolderBrowser*> cPanelTabs::panels() const {
    QList<BivFolderBrowser*> out;
    for (const Tab& t : m_tabs)
        if (t.panel)
            out << t.panel;
    return out;
}

BivFolderBrowser* cPanelTabs::currentPanel() {
    if (m_current < 0 || m_current >= count())
        return nullptr;
    Tab& t = m_tabs[m_current];
    // A restored tab costs nothing until it is first needed here.
    return t.panel ? t.panel.data() : makePanel(t);
}

cPanelTabState cPanelTabs::stateAt(int i) const {
    if (i < 0 || i >= count())
        return {};
    const Tab& t = m_tabs[i];
    // A made panel replaces the saved location, style and sort with what it shows now. A location
    // that is not a folder, place or page keeps the saved one, and a tab never made returns its
    // saved state unchanged.
    cPanelTabState s = t.state;
    if (BivFolderBrowser* p = t.panel) {
        const cPanelLocation l = p->Location();
        if (l.isShown())
            s.location = l.target;
        s.style = p->Style();
        const cSortSpec sort = p->folderView()->model()->sortSpec();
        s.sortColumn = sort.column;
        s.sortOrder = sort.order;
    }
    return s;
}

QList<cPanelTabState> cPanelTabs::states() const {
    QList<cPanelTabState> out;
    for (int i = 0; i < count(); ++i)
        out << stateAt(i);
    return out;
}

QString cPanelTabs::tabText(int i) const {
    if (i < 0 || i >= count())
        return {};
    const Tab& t = m_tabs[i];
    // The text is chosen in order: the user's name, the panel's short name if it shows a folder,
    // place or page, then a name from the saved location. An empty result becomes "-", and a
    // locked tab gets "* " in front.
    QString text = t.state.name;
    if (text.isEmpty()) {
        const cPanelLocation l = t.panel ? t.panel->Location() : cPanelLocation();
        text = l.isShown() ? l.shortName() : nameOf(t.state.location);
    }
    text = oneLine(text);
    if (text.size() > kTabTextMax)
        text = text.left(kTabTextMax / 2 - 1) + QChar(0x2026) + text.right(kTabTextMax / 2 - 1);
    if (text.isEmpty())
        text = QStringLiteral("-");
    return t.state.locked ? QStringLiteral("* ") + text : text;
}

void cPanelTabs::refreshText(int i) {
    // m_tabs can be ahead of the bar, as in openTab between the list insert and the bar insert, so
    // indices the bar lacks are skipped.
    if (i < 0 || i >= count() || i >= m_bar->count())
        return;
    m_bar->setTabText(i, tabText(i));
    const Tab& t = m_tabs[i];
    const cPanelLocation l = t.panel ? t.panel->Location() : cPanelLocation();
    // The tooltip carries the full target or saved location, while the tab text may be shortened.
    m_bar->setTabToolTip(i, oneLine(l.isShown() ? l.target : t.state.location));
    m_bar->setTabIcon(i, t.state.locked ? lockIcon() : QIcon());
}

BivFolderBrowser* cPanelTabs::makePanel(Tab& t) {
    BivFolderBrowser* p = m_make();
    t.panel = p;
    p->hide();
    // The panel is looked up by pointer on each URL change, because tab indices shift when tabs
    // move or close.
    connect(p, &BivFolderBrowser::NotifyURL, this, [this, p] { refreshText(indexOf(p)); });
    applyLooks(p, t.state);
    applyLock(t);
    // A restored location is classified once, here; what is gone opens the home folder.
    if (!t.state.location.isEmpty()) {
        goTo(p, panelloc::classify(t.state.location, {}));
        applySort(p, t.state);
    }
    return p;
}

// A folder whose file system does not answer now is waited for (the tab keeps it); one
// that is gone, or anything not shown in a panel, gives the home folder.
void cPanelTabs::goTo(BivFolderBrowser* p, const cPanelLocation& loc) {
    if (loc.route == cPanelLocation::Kind::NoAnswer) {
        p->NavigateTo(loc);
        return;
    }
    if (!loc.isShown() || !p->NavigateTo(loc))
        p->NavigateTo(panelloc::classify(QDir::homePath() + QLatin1Char('/'), {}));
}

void cPanelTabs::applyLooks(BivFolderBrowser* p, const cPanelTabState& s) {
    p->setStyle_(s.style);
    p->SwitchView(s.style);
}

// After the panel has shown its folder: a list view taking the model on sorts it by its
// own header otherwise.
void cPanelTabs::applySort(BivFolderBrowser* p, const cPanelTabState& s) {
    cFolderView* v = p->folderView();
    v->model()->sort(s.sortColumn, s.sortOrder);
    // The header indicator is set only when the details view has a model to sort.
    if (v->detailsView()->model())
        v->detailsView()->header()->setSortIndicator(s.sortColumn, s.sortOrder);
}

void cPanelTabs::applyLock(Tab& t) {
    if (!t.panel)
        return;
    // Unlocking removes the guard, so the panel navigates in place again.
    if (!t.state.locked) {
        t.panel->setNavigationGuard(nullptr);
        return;
    }
    BivFolderBrowser* p = t.panel;
    // A locked tab stays; what it would show opens in a new tab after it, once the
    // panel's own call has returned.
    p->setNavigationGuard([this, p](const cPanelLocation& to) {
        // The zero-time timer opens the tab after the guard has returned. The panel is looked up
        // again, since the tab may have moved or closed, and then nothing opens. The new tab takes
        // the locked tab's style and sort but not its name or lock.
        QTimer::singleShot(0, this, [this, p, to] {
            const int i = indexOf(p);
            if (i < 0)
                return;
            cPanelTabState looks = stateAt(i);
            looks.name.clear();
            looks.locked = false;
            openTab(to, i + 1, looks);
        });
        return true;
    });
}

BivFolderBrowser* cPanelTabs::addFirstTab() {
    // Meant for the empty list: index 0 is assumed and the panel is shown at once, without
    // currentPanelChanged. The bar stays hidden from the constructor.
    Tab t;
    m_tabs.append(t);
    m_syncing = true;
    m_bar->addTab(QString());
    m_syncing = false;
    m_current = 0;
    BivFolderBrowser* p = makePanel(m_tabs[0]);
    m_shown = p;
    p->show();
    refreshText(0);
    return p;
}

void cPanelTabs::insertTab(int at, const cPanelTabState& state) {
    at = std::clamp(at, 0, count());
    Tab t;
    // The tab gets a saved state but no panel, which is made when it first becomes current.
    // Inserting before the current tab shifts its index, so m_current is read back from the bar.
    t.state = state;
    m_tabs.insert(at, t);
    m_syncing = true;
    m_bar->insertTab(at, QString());
    m_syncing = false;
    m_current = m_bar->currentIndex();
    refreshText(at);
    setGeometry(m_rect);
    emit tabsChanged();
}

void cPanelTabs::setTabState(int i, const cPanelTabState& state) {
    if (i < 0 || i >= count())
        return;
    Tab& t = m_tabs[i];
    // Only name, lock and sort are taken; the location and style in state are ignored.
    t.state.name = state.name;
    t.state.locked = state.locked;
    t.state.sortColumn = state.sortColumn;
    t.state.sortOrder = state.sortOrder;
    if (t.panel) {
        applySort(t.panel, state);
        applyLock(t);
    }
    refreshText(i);
    emit tabsChanged();
}

int cPanelTabs::newTab() {
    if (m_current < 0)
        return -1;
    // The new tab goes after the current one, at the panel's shown location, else the saved one,
    // else home. currentPanel may make the panel first.
    const cPanelTabState looks = stateAt(m_current);
    BivFolderBrowser* p = currentPanel();
    cPanelLocation where = p ? p->Location() : cPanelLocation();
    if (!where.isShown())
        where = panelloc::classify(
            looks.location.isEmpty() ? QDir::homePath() + QLatin1Char('/') : looks.location, {});
    cPanelTabState plain = looks;
    plain.name.clear();
    plain.locked = false;
    return openTab(where, m_current + 1, plain);
}

int cPanelTabs::openTab(const cPanelLocation& loc, int at, const cPanelTabState& looks) {
    at = std::clamp(at, 0, count());
    Tab t;
    t.state = looks;
    // Cleared before makePanel, so the panel does not navigate on its own; the target is recorded
    // only after it is made.
    t.state.location.clear(); // the panel goes where loc says, classified already
    m_tabs.insert(at, t);
    BivFolderBrowser* p = makePanel(m_tabs[at]);
    m_tabs[at].state.location = loc.target;
    m_syncing = true;
    // The bar signal is dropped under m_syncing, and setCurrentIndex below shows the new tab.
    m_bar->insertTab(at, QString());
    m_syncing = false;
    m_current = m_bar->currentIndex();
    goTo(p, loc);
    // The sort comes after navigation, as applySort needs.
    applySort(p, looks);
    refreshText(at);
    setCurrentIndex(at);
    emit tabsChanged();
    return at;
}

bool cPanelTabs::closeTab(int i) {
    // The last tab cannot be closed, and neither can an index of -1, such as a middle click off
    // every tab.
    if (count() < 2 || i < 0 || i >= count())
        return false;
    // The saved state includes what the panel shows now, so reopening returns there.
    m_closed.append(stateAt(i));
    while (m_closed.size() > kClosedKept)
        m_closed.removeFirst();
    const Tab gone = m_tabs.takeAt(i);
    if (gone.panel)
        gone.panel->setNavigationGuard(nullptr);
    // Signals from removeTab are dropped while m_syncing, so the bar's new current tab is applied
    // by hand below.
    m_syncing = true;
    m_bar->removeTab(i);
    m_syncing = false;
    // The bar chose the tab that follows (or the one before the last).
    onBarCurrentChanged(m_bar->currentIndex());
    if (gone.panel) {
        // Hidden now so it vanishes at once; deleteLater deletes it when control returns to the
        // event loop.
        gone.panel->hide();
        gone.panel->deleteLater();
    }
    setGeometry(m_rect);
    emit tabsChanged();
    return true;
}

bool cPanelTabs::reopenClosed() {
    if (m_closed.isEmpty())
        return false;
    const cPanelTabState s = m_closed.takeLast();
    // The most recent close comes back first, after the current tab, and its location is
    // classified anew. Anything no longer shown falls back to home in goTo. setTabState then
    // reapplies its name, lock and sort.
    const cPanelLocation l = panelloc::classify(s.location, {});
    cPanelTabState looks = s;
    const int at = openTab(l, m_current + 1, looks);
    setTabState(at, s);
    return true;
}

void cPanelTabs::moveTab(int from, int to) {
    if (from < 0 || from >= count() || to < 0 || to >= count() || from == to)
        return;
    // Out-of-range and same-index moves are ignored above.
    m_bar->moveTab(from, to); // tabMoved keeps the list in the same order
}

void cPanelTabs::renameTab(int i, const QString& name) {
    if (i < 0 || i >= count())
        return;
    // An empty or blank name returns the tab to its automatic name.
    m_tabs[i].state.name = name.trimmed();
    refreshText(i);
    emit tabsChanged();
}

void cPanelTabs::renameTabAsked(int i) {
    if (i < 0 || i >= count())
        return;
    bool ok = false;
    const QString name = QInputDialog::getText(m_area, QStringLiteral("Rename Tab"),
                                               QStringLiteral("Tab name (empty: the folder's name):"),
                                               QLineEdit::Normal, m_tabs[i].state.name, &ok);
    // Cancelling keeps the old name.
    if (ok)
        renameTab(i, name);
}

void cPanelTabs::setLocked(int i, bool locked) {
    if (i < 0 || i >= count())
        return;
    m_tabs[i].state.locked = locked;
    applyLock(m_tabs[i]);
    refreshText(i);
    emit tabsChanged();
}

bool cPanelTabs::isLocked(int i) const {
    return i >= 0 && i < count() && m_tabs[i].state.locked;
}

void cPanelTabs::setCurrentIndex(int i) {
    if (i < 0 || i >= count())
        return;
    if (m_bar->currentIndex() != i)
        m_bar->setCurrentIndex(i); // currentChanged shows it
    else if (m_current != i || m_shown != m_tabs[i].panel)
        onBarCurrentChanged(i);
}

void cPanelTabs::next() {
    // Wraps around: with three tabs, next from index 2 gives 0.
    if (count() > 1)
        setCurrentIndex((m_current + 1) % count());
}

void cPanelTabs::previous() {
    // Adding count() keeps the value non-negative: previous from 0 with three tabs gives 2.
    if (count() > 1)
        setCurrentIndex((m_current + count() - 1) % count());
}

void cPanelTabs::onBarCurrentChanged(int i) {
    if (m_syncing || i < 0 || i >= count())
        return;
    m_current = i;
    showCurrent();
}

void cPanelTabs::showCurrent() {
    BivFolderBrowser* before = m_shown;
    // May make the panel. currentPanelChanged then carries the new panel first and the old second,
    // and either may be null.
    BivFolderBrowser* now = currentPanel();
    if (now == before)
        return;
    m_shown = now;
    setGeometry(m_rect);
    // The keyboard stays on this side: hiding the panel that has it would hand it to the
    // next widget of the window, the other side's panel.
    QWidget* focus = QApplication::focusWidget();
    const bool hadFocus = before && focus && before->isAncestorOf(focus);
    if (now) {
        // The new panel is shown before the old one is hidden.
        now->show();
        if (hadFocus)
            now->setFocus(Qt::OtherFocusReason);
    }
    if (before)
        before->hide();
    refreshText(m_current);
    emit currentPanelChanged(now, before);
}

void cPanelTabs::setGeometry(const QRect& r) {
    m_rect = r;
    // The bar takes its size-hint height at the top only for two or more tabs, and the shown panel
    // gets the rest. QRect's bottom is inclusive, hence the +1: a rectangle at y 0, 300 high, with
    // a 25-pixel bar gives the panel 275.
    const bool bar = count() > 1;
    int top = r.top();
    if (bar) {
        const int h = m_bar->sizeHint().height();
        m_bar->setGeometry(r.left(), r.top(), r.width(), h);
        m_bar->show();
        m_bar->raise();
        top += h;
    } else {
        m_bar->hide();
    }
    if (m_shown)
        m_shown->setGeometry(r.left(), top, r.width(), std::max(0, r.bottom() + 1 - top));
}

void cPanelTabs::fillMenu(QMenu* menu, int i) {
    // Each action keeps the tab index from when the menu was built. Close, Left and Right are
    // disabled where closeTab and moveTab would refuse.
    auto add = [&](const QString& text, const char* name, auto fn) {
        QAction* a = menu->addAction(text);
        a->setObjectName(QLatin1String(name));
        connect(a, &QAction::triggered, this, fn);
        return a;
    };
    add(QStringLiteral("&New Tab"), "mnuTabNew", [this, i] {
        // Making i current first puts the new tab right after i.
        setCurrentIndex(i);
        newTab();
    });
    add(QStringLiteral("&Close Tab"), "mnuTabClose", [this, i] { closeTab(i); })->setEnabled(count() > 1);
    add(QStringLiteral("&Reopen Closed Tab"), "mnuTabReopen", [this] {
        reopenClosed();
    })->setEnabled(canReopen());
    menu->addSeparator();
    add(QStringLiteral("Move Tab &Left"), "mnuTabLeft", [this, i] { moveTab(i, i - 1); })->setEnabled(i > 0);
    add(QStringLiteral("Move Tab Ri&ght"), "mnuTabRight", [this, i] {
        moveTab(i, i + 1);
    })->setEnabled(i + 1 < count());
    add(QStringLiteral("Re&name Tab..."), "mnuTabRename", [this, i] { renameTabAsked(i); });
    QAction* lock = add(QStringLiteral("&Lock Tab"), "mnuTabLock", [this, i](bool on) { setLocked(i, on); });
    lock->setCheckable(true);
    lock->setChecked(isLocked(i));
}

bool cPanelTabs::eventFilter(QObject* watched, QEvent* e) {
    if (watched != m_bar)
        return QObject::eventFilter(watched, e);
    switch (e->type()) {
    case QEvent::MouseButtonPress:
        // Presses, the wheel and context menus on a tab emit activated before acting.
        emit activated();
        break;
    case QEvent::MouseButtonRelease: {
        auto* me = static_cast<QMouseEvent*>(e);
        if (me->button() == Qt::MiddleButton) {
            // closeTab ignores -1 from empty space and refuses the last tab.
            closeTab(m_bar->tabAt(me->position().toPoint()));
            return true;
        }
        break;
    }
    case QEvent::MouseButtonDblClick: {
        auto* me = static_cast<QMouseEvent*>(e);
        // On empty space of the bar: a new tab, as in a browser.
        if (me->button() == Qt::LeftButton && m_bar->tabAt(me->position().toPoint()) < 0) {
            newTab();
            return true;
        }
        break;
    }
    case QEvent::Wheel: {
        auto* we = static_cast<QWheelEvent*>(e);
        // The vertical delta is preferred, and the horizontal one is used when it is zero.
        // Scrolling down moves to the next tab, up to the previous, and the wheel event is always
        // consumed.
        const int delta = we->angleDelta().y() != 0 ? we->angleDelta().y() : we->angleDelta().x();
        emit activated();
        if (delta < 0)
            next();
        else if (delta > 0)
            previous();
        return true;
    }
    case QEvent::ContextMenu: {
        auto* ce = static_cast<QContextMenuEvent*>(e);
        const int i = m_bar->tabAt(ce->pos());
        // A context menu off every tab is consumed without a menu.
        if (i < 0)
            return true;
        emit activated();
        QMenu menu(m_bar);
        menu.setObjectName(QStringLiteral("tabMenu"));
        fillMenu(&menu, i);
        menu.exec(ce->globalPos());
        return true;
    }
    default:
        break;
    }
    return QObject::eventFilter(watched, e);
}
