#pragma once
// Menus with icons and keys.
//
// BivIconMenu attaches to a window with a menu bar and knows every menu item of it,
// numbered from 1 in menu order (menus before their items). A design-time item's key
// is its object name ("mnuFileOperation(0)"); items added at run time carry the key
// given when they were added. Icons come from the image list by 0-based index.
//
// BivIconMenuDll is a stand-alone pop-up menu built item by item (the panel's
// location menu): items are numbered from 1 as added, each under a parent item
// (0 for the top level), and Popup gives the number of the chosen item.
#include <QFont>
#include <QIcon>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <vector>

class QAction;
class QMenu;
class QWidget;

// Gives the picture at a 0-based position of an image list (null icon when none).
using BivImageSource = std::function<QIcon(int index)>;

class BivIconMenu : public QObject {
    Q_OBJECT
public:
    explicit BivIconMenu(QObject* parent = nullptr);
    ~BivIconMenu() override;

    void SetImageList(BivImageSource images);
    // Takes in every menu item of the window's menu bar.
    void Attach(QWidget* form);
    int Count() const;
    // "-" for a separator; "" for a number out of range.
    QString Caption(int item) const;
    QString Key(int item) const;
    void SetIcon(int item, int imageIndex);
    void SetFont(const QString& fontName, int pointSize);
    // The menu of the design-time item with this name (to add items below it).
    QMenu* MenuHandle(const QString& name) const;
    bool ItemExists(const QString& key) const;
    // Adds an item at the end of parent; caption "-" adds a separator. imageIndex -1
    // means no icon. An item whose key is already held is not added again (false).
    bool AddItem(const QString& caption, const QString& key, const QString& text, int flags, QMenu* parent,
                 int imageIndex = -1);
    // Removes an item added at run time.
    void RemoveItem(const QString& key);
    // Drops the named menu down under a toolbar button (left edge and height of the
    // button, in the toolbar's pixels); returns when the menu has closed.
    void DropDown(QWidget* toolbar, const QString& menuName, int left, int height);
    // Forgets the window; called when it unloads.
    void Release();

signals:
    // An item was chosen; Key(item) tells which.
    void ItemClicked(int item);

private:
    struct Item {
        QPointer<QAction> action;
        QString key;
        bool added = false;
    };
    void collect(QAction* action);
    void onTriggered(QAction* action);
    int numberOf(const QAction* action) const;

    QPointer<QWidget> m_form;
    std::vector<Item> m_items;
    BivImageSource m_images;
    QFont m_font;
    bool m_hasFont = false;
};

class BivIconMenuDll {
public:
    BivIconMenuDll() = default;
    ~BivIconMenuDll();
    BivIconMenuDll(const BivIconMenuDll&) = delete;
    BivIconMenuDll& operator=(const BivIconMenuDll&) = delete;

    // Closes a menu that is open and forgets the last choice; the items stay.
    void Reset();
    void SetImageList(BivImageSource images);
    void Attach(QWidget* window);
    void SetFontName(const QString& name);
    void SetFontSize(int pointSize);
    // Adds an item under parentItem (0: top level) and gives its number.
    int AddItem(const QString& caption, const QString& text, int flags, int parentItem, int imageIndex,
                int flags2, int reserved, const QString& key);
    // Shows the menu at (x, y) of the attached window and gives the chosen item's
    // number, 0 when nothing was chosen.
    int Popup(int x, int y);
    QString Key(int item) const;
    int Count() const { return int(m_items.size()); }
    void Release();

private:
    struct Item {
        QString caption;
        QString key;
        int parent = 0;
        int image = -1;
    };
    std::vector<Item> m_items;
    BivImageSource m_images;
    QPointer<QWidget> m_window;
    QPointer<QMenu> m_open;
    QString m_fontName = QStringLiteral("Tahoma");
    int m_fontSize = 8;
};
