/*
 * Keeps numbered item lists for two kinds of icon menu. BivIconMenu walks an attached window's
 * menu bar depth-first and stores each action with a key. Each action's triggered signal goes
 * through onTriggered, which emits ItemClicked with the action's current 1-based position. AddItem
 * appends run-time actions marked as added, and only those can be removed. BivIconMenuDll stores
 * plain records and builds a fresh QMenu tree on each Popup, mapping the chosen action back to its
 * number. Both fetch icons by 0-based index from the image source, and both destructors call
 * Release.
 */
#include "ui/BivIconMenu.h"

#include <QAction>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <map>

// ---- BivIconMenu ----

BivIconMenu::BivIconMenu(QObject* parent) : QObject(parent) {}

BivIconMenu::~BivIconMenu() {
    Release();
}

void BivIconMenu::SetImageList(BivImageSource images) {
    m_images = std::move(images);
}

void BivIconMenu::collect(QAction* action) {
    // A menu's title action usually has no object name of its own, so it takes its menu's name,
    // e.g. "mnuUserMenu".
    QString key = action->objectName();
    if (key.isEmpty() && action->menu())
        key = action->menu()->objectName();
    // Stored before its submenu's actions, so a menu is numbered before its items: Files 1, Rename
    // 2, separator 3, Exit 4, User 5.
    m_items.push_back(Item{action, key, false});
    // The number is looked up at click time, so it stays right after RemoveItem shifts later
    // entries.
    connect(action, &QAction::triggered, this, [this, action] { onTriggered(action); });
    if (QMenu* sub = action->menu()) {
        for (QAction* a : sub->actions())
            collect(a);
    }
}

void BivIconMenu::Attach(QWidget* form) {
    Release();
    m_form = form;
    auto* window = qobject_cast<QMainWindow*>(form);
    // QMainWindow::menuBar creates a bar when there is none; other widgets are searched for one,
    // and a null form attaches nothing.
    QMenuBar* bar = window ? window->menuBar() : (form ? form->findChild<QMenuBar*>() : nullptr);
    if (!bar)
        return;
    for (QAction* a : bar->actions())
        collect(a);
}

int BivIconMenu::Count() const {
    return int(m_items.size());
}

QString BivIconMenu::Caption(int item) const {
    if (item < 1 || item > Count() || !m_items[item - 1].action)
        return QString();
    QAction* a = m_items[item - 1].action;
    return a->isSeparator() ? QStringLiteral("-") : a->text();
}

QString BivIconMenu::Key(int item) const {
    if (item < 1 || item > Count())
        return QString();
    return m_items[item - 1].key;
}

void BivIconMenu::SetIcon(int item, int imageIndex) {
    if (item < 1 || item > Count() || !m_items[item - 1].action || !m_images)
        return;
    m_items[item - 1].action->setIcon(imageIndex >= 0 ? m_images(imageIndex) : QIcon());
}

void BivIconMenu::SetFont(const QString& fontName, int pointSize) {
    if (fontName.isEmpty() || pointSize <= 0)
        return;
    m_font = QFont(fontName, pointSize);
    m_hasFont = true;
    if (auto* window = qobject_cast<QMainWindow*>(m_form.data()))
        window->menuBar()->setFont(m_font);
    for (const Item& it : m_items)
        if (it.action && it.action->menu())
            it.action->menu()->setFont(m_font);
}

QMenu* BivIconMenu::MenuHandle(const QString& name) const {
    for (const Item& it : m_items)
        if (it.action && it.action->menu() && !it.added && it.key == name)
            return it.action->menu();
    return nullptr;
}

// Entries whose action has been deleted do not count, so their key can be added again.
bool BivIconMenu::ItemExists(const QString& key) const {
    for (const Item& it : m_items)
        if (it.action && it.key == key)
            return true;
    return false;
}

bool BivIconMenu::AddItem(const QString& caption, const QString& key, const QString&, int, QMenu* parent,
                          int imageIndex) {
    // A null parent, or a key already held by a live action, refuses the item; the text and flags
    // arguments are not read.
    if (!parent || ItemExists(key))
        return false;
    QAction* a = nullptr;
    if (caption == QLatin1String("-")) {
        a = parent->addSeparator();
    } else {
        a = parent->addAction(caption);
        if (imageIndex >= 0 && m_images)
            a->setIcon(m_images(imageIndex));
    }
    a->setObjectName(key);
    connect(a, &QAction::triggered, this, [this, a] { onTriggered(a); });
    // Appended at the end, so its number is the new Count, not its place in the menu.
    m_items.push_back(Item{a, key, true});
    return true;
}

void BivIconMenu::RemoveItem(const QString& key) {
    for (auto it = m_items.begin(); it != m_items.end(); ++it) {
        // Only run-time items match, so a design-time key is ignored; erasing shifts every later
        // item's number down by one.
        if (it->added && it->key == key) {
            delete it->action.data();
            m_items.erase(it);
            return;
        }
    }
}

void BivIconMenu::DropDown(QWidget* toolbar, const QString& menuName, int left, int height) {
    QMenu* menu = MenuHandle(menuName);
    if (!menu || !toolbar)
        return;
    // exec blocks until the menu closes; a click triggers the action, so ItemClicked is emitted
    // before this returns.
    menu->exec(toolbar->mapToGlobal(QPoint(left, height)));
}

void BivIconMenu::Release() {
    for (const Item& it : m_items)
        if (it.action)
            disconnect(it.action, nullptr, this, nullptr);
    m_items.clear();
    m_form = nullptr;
}

int BivIconMenu::numberOf(const QAction* action) const {
    for (size_t i = 0; i < m_items.size(); ++i)
        if (m_items[i].action == action)
            return int(i) + 1;
    return 0;
}

void BivIconMenu::onTriggered(QAction* action) {
    if (int n = numberOf(action))
        emit ItemClicked(n);
}

// ---- BivIconMenuDll ----

BivIconMenuDll::~BivIconMenuDll() {
    Release();
}

void BivIconMenuDll::Reset() {
    if (m_open)
        m_open->close();
}

void BivIconMenuDll::SetImageList(BivImageSource images) {
    m_images = std::move(images);
}

void BivIconMenuDll::Attach(QWidget* window) {
    m_window = window;
}

void BivIconMenuDll::SetFontName(const QString& name) {
    if (!name.isEmpty())
        m_fontName = name;
}

void BivIconMenuDll::SetFontSize(int pointSize) {
    if (pointSize > 0)
        m_fontSize = pointSize;
}

int BivIconMenuDll::AddItem(const QString& caption, const QString&, int, int parentItem, int imageIndex, int,
                            int, const QString& key) {
    // Parents must be added first: an unknown or negative parent puts the item at the top level,
    // e.g. parent 2 while Count is 1 gives 0.
    if (parentItem < 0 || parentItem > Count())
        parentItem = 0;
    m_items.push_back(Item{caption, key, parentItem, imageIndex});
    return Count();
}

int BivIconMenuDll::Popup(int x, int y) {
    if (m_items.empty())
        return 0;
    QMenu root(m_window);
    root.setObjectName(QStringLiteral("BivIconMenuDll"));
    root.setFont(QFont(m_fontName, m_fontSize));
    // Items that have children become submenus; the others become actions.
    std::vector<bool> hasChildren(m_items.size() + 1, false);
    // Index 0 is the top level; any number named as a parent is marked. When items 3 and 4 name 2,
    // item 2 becomes a submenu.
    for (const Item& it : m_items)
        hasChildren[it.parent] = true;
    std::map<int, QMenu*> menus{{0, &root}};
    std::map<QAction*, int> numbers;
    for (int n = 1; n <= Count(); ++n) {
        const Item& it = m_items[n - 1];
        auto parent = menus.find(it.parent);
        // A parent that is a separator has no menu, so its children land in the top level.
        QMenu* into = parent != menus.end() ? parent->second : &root;
        const QIcon icon = (it.image >= 0 && m_images) ? m_images(it.image) : QIcon();
        if (it.caption == QLatin1String("-")) {
            into->addSeparator();
        } else if (hasChildren[n]) {
            QMenu* sub = into->addMenu(icon, it.caption);
            sub->setFont(root.font());
            menus[n] = sub;
        } else {
            // Only leaf actions are recorded; submenu titles and separators cannot be chosen.
            numbers[into->addAction(icon, it.caption)] = n;
        }
    }
    // Lets Reset close the menu while exec runs; cleared before root goes out of scope.
    m_open = &root;
    const QPoint at = m_window ? m_window->mapToGlobal(QPoint(x, y)) : QPoint(x, y);
    QAction* chosen = root.exec(at);
    m_open = nullptr;
    auto found = numbers.find(chosen);
    // exec gives null when the menu closes without a choice; null is not in the map, so the answer
    // is 0.
    return found != numbers.end() ? found->second : 0;
}

QString BivIconMenuDll::Key(int item) const {
    if (item < 1 || item > Count())
        return QString();
    return m_items[item - 1].key;
}

void BivIconMenuDll::Release() {
    Reset();
    m_items.clear();
    m_window = nullptr;
}
