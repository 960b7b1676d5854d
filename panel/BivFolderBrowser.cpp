/*
 * Implements one file-manager panel: an address box and location-menu button on top, a stacked
 * area that shows a folder listing, a list of namespace places, search results or a web page, an
 * optional folder tree below a draggable splitter, and a status bar with a progress bar. Typed or
 * chosen text is classified into a cPanelLocation and routed by go(); folders and places are
 * usually selected in the tree first, and the view then follows, while pages go straight to the
 * web view. Every successful route ends in documentComplete, which commits url, pidl and current,
 * fills the address box, sets the button picture, records history and emits NotifyURL. A pending
 * url and item list carry each request through these steps and are cleared when it completes or
 * fails. Paths on file systems that may stall are asked through fsprobe, and a location whose file
 * system does not answer is waited for with a timer and retried when its mount answers.
 */
#include "BivFolderBrowser.h"
#include "ArchiveFolder.h"

#include "BivFolderTreeView.h"
#include "FolderView.h"
#include "PanelAddressBox.h"
#include "PanelDialogs.h"
#include "PanelLocation.h"
#include "SearchResults.h"
#include "WebView.h"

#include "icons/mmFileIcon.h"
#include "images/BivVbIml.h"
#include "paths/mmFile.h"
#include "platform/ChangeNotifier.h"
#include "platform/Drives.h"
#include "platform/FsProbe.h"
#include "platform/Launcher.h"
#include "platform/Namespace.h"
#include "registry/cRegistry.h"
#include "shell/mmClipFileCopy.h"
#include "shell/mmDriveMenu.h"
#include "shell/mmFileOper.h"
#include "shell/mmShellExe.h"
#include "ui/BivIconMenu.h"
#include "ui/BivMsgBox.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFocusEvent>
#include <QHash>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QMenu>
#include <QMouseEvent>
#include <QPointer>
#include <QPrintDialog>
#include <QPrinter>
#include <QProgressBar>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>
#include <QTreeWidget>
#include <QUrl>

#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

using biv::ItemIdList;
using biv::ItemKind;
using biv::Namespace::displayName;
using biv::Namespace::pathOf;
using panelloc::Route;

namespace {

// Library-wide state shared by every panel of the process.
QString g_tempFolder;
// Font family set through SetFontColor; the location menu, the context menu and the name dialogs
// read it, and while it is empty the location menu uses a fixed fallback family.
QString g_panelFontName;
// Refilled from the drive list by each buildMenu call and emptied by Terminate(true).
QStringList g_driveList;                // the drive roots, as the location menu lists them
// Keyed by the drive root from biv::driveRootOf; written by documentComplete for each folder shown
// on a drive path, and read by GoToNextDrive and the location menu, which fall back to the root
// when the remembered folder no longer exists.
QHash<QString, QString> g_driveFolders; // the last folder shown on each drive
// A counter rather than a flag, so each panel can compare it with the value stored when its own
// menu was built (menuFavorites) and rebuild only when some panel changed the favourites since
// then.
int g_favoritesChanges = 0;             // favourites added or organised by any panel

// setSplitPercent clamps into this range, so neither the view nor the tree can be dragged down to
// nothing.
constexpr double kSplitMin = 10.0;
constexpr double kSplitMax = 90.0;
// Height in pixels of both the invisible splitter strip and the grey drag line drawn while it is
// dragged.
constexpr int kSplitterHeight = 3;

// Shown once in the status bar, on the first showEvent; setStatus upper-cases it like every other
// message.
const char* const kFirstPaintText = "Double-click empty space to go upward. Thanks !!!";

// The user's favourites: internet shortcut files, one per place.
QString favoritesFolder() {
    // Ends in a slash, so callers can pass it to mkpath and open a dialog in it without adding
    // one.
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QStringLiteral("/bivantrol/Favorites/");
}

// Builds the single-quoted message used for every location that cannot be shown; setStatus then
// upper-cases it.
QString unavailableText(const QString& location) {
    return QuoteSingle(location) + QStringLiteral(" is currently unavailable !!!");
}

// A place of the namespace without a path, by its parsing name ("computer:///").
ItemIdList placeOf(const QString& s) {
    if (!s.contains(QLatin1String(":///")))
        return {};
    const ItemIdList p = biv::Namespace::parse(s);
    // A parsed item that maps to a real path is a folder, not a place, so it gives a null list
    // here; only items without a path count as places.
    return !p.isNull() && pathOf(p).isEmpty() ? p : ItemIdList();
}

bool isWebAddress(const QString& s) {
    return s.contains(QLatin1String("://")) && !s.startsWith(QLatin1String("file:"), Qt::CaseInsensitive) &&
           placeOf(s).isNull();
}

// Normalises folder strings so that comparisons such as view->folder() == withSlash(...) match
// whether or not the caller added the trailing slash.
QString withSlash(const QString& p) {
    return p.endsWith(QLatin1Char('/')) ? p : p + QLatin1Char('/');
}

// The panel asks about user paths only through these: on a file system that does not
// answer, it gets "no" at once instead of freezing.
bool folderAt(const QString& path) {
    // fsprobe gives an empty optional when the file system did not answer; value_or(false) turns
    // that into "no folder here".
    return biv::fsprobe::isDir(path).value_or(false);
}
bool fileAt(const QString& path) {
    return biv::fsprobe::isFile(path).value_or(false);
}
// The process's current folder is not moved onto a file system that may not answer:
// changing to it may hang, a change that answers late would land after the user has
// moved on, and a current folder there keeps the mount from being unmounted.
void changeFolder(const QString& path) {
    // When the path may stall, the process's current folder stays where it was and the caller is
    // not told.
    if (!biv::fsprobe::mayStall(path))
        ChangeCurrentFolder(path);
}

// A path whose file system did not answer is waited for this long, then unavailable.
constexpr int kAnswerTimeoutMs = 3000;

// Lets pending events such as repaints and queued notices run before a command returns to the
// host.
void letEventsRun() {
    QCoreApplication::processEvents();
}

// The splitter between view and tree: it takes the mouse and moves the drag line.
class cSplitLine : public QWidget {
public:
    // The object name matches the panel's member name, and the vertical-split cursor shows where
    // the view and the tree can be resized.
    explicit cSplitLine(QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("InVisLine"));
        setCursor(Qt::SplitVCursor);
    }
    // Each callback is optional, and an unset one makes that mouse phase do nothing; the y passed
    // is in panel coordinates, so the panel can place DragLine directly.
    std::function<void(int)> pressed, moved, released; // panel y of the mouse

protected:
    // Only the left button starts a drag; mapToParent converts from the strip's coordinates to the
    // panel's, which the splitter code works in.
    void mousePressEvent(QMouseEvent* e) override {
        if (e->button() == Qt::LeftButton && pressed)
            pressed(mapToParent(e->position().toPoint()).y());
    }
    // buttons() (held) is tested rather than button() (changed), because a move event reports no
    // changed button.
    void mouseMoveEvent(QMouseEvent* e) override {
        if ((e->buttons() & Qt::LeftButton) && moved)
            moved(mapToParent(e->position().toPoint()).y());
    }
    void mouseReleaseEvent(QMouseEvent* e) override {
        // The release reports the last position too, though splitReleased takes the line's
        // position instead.
        if (e->button() == Qt::LeftButton && released)
            released(mapToParent(e->position().toPoint()).y());
    }
};

// The click that closes a menu by landing outside it. Some platforms pass it on to
// where it was aimed, others (X11) drop it; dropped, it is given on here, so that the
// first click after the location menu is never lost.
class cMenuClosingClick : public QObject {
public:
    // Filters every event of the application for as long as this object lives; OpenDiskView keeps
    // one on the stack around the menu's Popup call.
    cMenuClosingClick() { qApp->installEventFilter(this); }
    ~cMenuClosingClick() override { qApp->removeEventFilter(this); }
    // After the menu closed without a choice: gives the click on when nobody did.
    void passOn(QWidget* window) {
        // Nothing to replay when the menu closed by a key or by a click that landed on a menu.
        if (!m_caught)
            return;
        // m_waiting lets eventFilter recognise the platform's own replay while the events below
        // are processed.
        m_waiting = true;
        QCoreApplication::processEvents(); // a platform's own replay is posted
        m_waiting = false;
        // No replay when the platform delivered the click itself, or when another popup or a modal
        // dialog now holds the input.
        if (m_passed || QApplication::activePopupWidget() || QApplication::activeModalWidget())
            return;
        QWidget* w = QApplication::widgetAt(m_global);
        // Only a click aimed at an enabled widget of the panel's own window is given on; anything
        // else is dropped.
        if (!w || w->window() != window || !w->isEnabled())
            return;
        const QPointF local = w->mapFromGlobal(m_global);
        // The keyboard follows the click, as it does for a click the platform delivers.
        for (QWidget* f = w; f; f = f->parentWidget()) {
            if (f->isEnabled() && (f->focusPolicy() & Qt::ClickFocus)) {
                f->setFocus(Qt::MouseFocusReason);
                break;
            }
            // Stops at the window boundary so the focus never moves to a widget outside the
            // clicked window.
            if (f->isWindow())
                break;
        }
        // A synthetic press at the recorded global point, carrying the original button and
        // modifiers.
        QMouseEvent press(QEvent::MouseButtonPress, local, QPointF(m_global), m_button, m_button, m_mods);
        QApplication::sendEvent(w, &press);
        // When the button is still held, the real release comes later from the platform; otherwise
        // a matching release is made so the widget sees a full click.
        if (w && !(QGuiApplication::mouseButtons() & m_button)) {
            QMouseEvent release(QEvent::MouseButtonRelease, local, QPointF(m_global), m_button, {}, m_mods);
            QApplication::sendEvent(w, &release);
        }
    }

protected:
    // Watches presses only and never consumes them: each path returns false.
    bool eventFilter(QObject* o, QEvent* e) override {
        if (e->type() != QEvent::MouseButtonPress || !o->isWidgetType())
            return false;
        auto* w = static_cast<QWidget*>(o);
        auto* me = static_cast<QMouseEvent*>(e);
        const QPoint global = me->globalPosition().toPoint();
        // A press received by a popup window whose point lies outside every visible popup is the
        // closing click; its point, button and modifiers are kept for passOn.
        if (w->window()->windowType() == Qt::Popup) {
            bool onAMenu = false;
            for (QWidget* top : QApplication::topLevelWidgets())
                onAMenu = onAMenu || (top->windowType() == Qt::Popup && top->isVisible() &&
                                      top->geometry().contains(global));
            if (!onAMenu) {
                m_caught = true;
                m_global = global;
                m_button = me->button();
                m_mods = me->modifiers();
            }
        } else if (m_waiting && global == m_global) {
            m_passed = true; // the platform gave it on itself
        }
        return false;
    }

private:
    // m_caught: a closing click was seen; m_waiting: passOn is processing events; m_passed: the
    // platform delivered the click during that wait.
    bool m_caught = false, m_waiting = false, m_passed = false;
    QPoint m_global;
    Qt::MouseButton m_button = Qt::NoButton;
    Qt::KeyboardModifiers m_mods;
};

// One step of the panel's history: a folder (by its list and path), a place, or a page.
using HistoryEntry = cPanelLocation;

} // namespace

// Holds every child widget and all navigation state of one panel; the public methods forward here.
// The signal lambdas made in the constructor read these fields, which is why the destructor
// disconnects them before deleting this.
struct BivFolderBrowser::Private {
    BivFolderBrowser* q;

    // Parts, top to bottom.
    QToolBar* tBar1 = nullptr;
    QToolButton* folderButton = nullptr;
    cAddressBox* cmbURL = nullptr;
    QStackedWidget* WebBrowser1 = nullptr;
    cFolderView* view = nullptr;
    QListWidget* places = nullptr;
    // Created by ShowSearchResults on its first call, so searchResults and the file commands check
    // which view is shown before using it.
    cSearchResults* results = nullptr; // made when first shown
    // Created by ensureWeb for the first page and null until then, so each use outside ensureWeb
    // checks it.
    cWebView* web = nullptr;
    cSplitLine* InVisLine = nullptr;
    // Grey line shown only while the splitter is dragged; its final centre gives the new split
    // percentage.
    QFrame* DragLine = nullptr;
    BivFolderTreeView* tree = nullptr;
    QToolBar* tBar2 = nullptr;
    QAction* treeAction = nullptr;
    QLabel* sBar1 = nullptr;
    QProgressBar* pBar1 = nullptr;

    // Location.
    QString url, locName, locUrl, title;
    // Item list of what is shown: null for pages, and otherwise the pending list, the address
    // box's stored list or the list made from the path, in that order of preference.
    ItemIdList pidl;
    quint32 attr = 0;
    // pendingUrl and pendingPidl carry a request from the navigation entry points to
    // documentComplete or to a failure message, and both are cleared at either end.
    QString pendingUrl;
    ItemIdList pendingPidl;
    // Which child of WebBrowser1 is in front; many handlers ignore signals from the other views by
    // checking it.
    Shown shown = Shown::Nothing;
    cPanelLocation current;                           // what is shown, as the tabs and the history keep it
    // Set by the host through setNavigationGuard; returning true means the host took the location,
    // and diverted then keeps this panel where it is.
    std::function<bool(const cPanelLocation&)> guard; // may take a new location elsewhere
    // showFolder reuses a read started here only when both this value and the view's folder still
    // equal the requested path.
    QString prestarted; // a folder the view reads already, before the tree has selected it

    // Looks and settings.
    QColor fore{0, 0, 0}, back{0, 0, 0};
    QFont font, hFont, hFontSmall;
    // A cFolderView style number, applied to the view in the constructor and to every folder and
    // place list shown.
    int style = 3;
    // Passed to the folder view and to cClickRule for the places list.
    int openOneClick = 0;
    int underline = 1;
    // Share of the space between the two bars given to the view; layout gives the rest, less the
    // splitter, to the tree.
    double splitPercent = 50.0;

    // Life.
    bool active = false;
    bool firstShown = false;
    bool menuBuilt = false;
    int menuFavorites = -1; // g_favoritesChanges when the menu was built
    // Whether the favourites folder existed at build time, so its appearing or vanishing also
    // makes the menu stale.
    bool menuHasFavorites = false;
    // The menu shows the favourites as they are now, whichever panel changed them.
    bool menuStale() const {
        return !menuBuilt || menuFavorites != g_favoritesChanges ||
               menuHasFavorites != folderAt(favoritesFolder());
    }
    bool terminated = false;
    // Set around each call that makes the tree select something, so onTreeSelection does not
    // navigate a second time for the panel's own selection.
    bool inTreeSelect = false; // the panel itself is selecting in the tree
    // Guards setStatus against re-entry when view->setStatusText leads back into the panel.
    bool settingStatus = false;

    // History over folders, places and pages.
    QList<HistoryEntry> history;
    // historyIndex is the entry shown now, -1 while the history is empty; historyTarget is the
    // entry a back or forward step is heading to, -1 otherwise; historyMove is true while
    // goHistory runs, so the entry points do not reset historyTarget.
    int historyIndex = -1;
    int historyTarget = -1;
    bool historyMove = false;

    // Location menu.
    BivIconMenuDll menu;
    // Icons referenced by index from the menu items; the menu's image callback reads them, so they
    // are cleared and refilled together with the menu.
    QList<QIcon> menuIcons;

    // A location waiting for its file system to answer.
    QString waitingText, waitingPath;
    QTimer waitTimer;
    void waitForAnswer(const QString& text, const QString& path);
    // Called by each navigation that does not itself wait, so an old wait can neither time out
    // over a newer location nor be retried.
    void stopWaiting() {
        waitingText.clear();
        waitingPath.clear();
        waitTimer.stop();
    }

    // Folder changes.
    int notifyId = 0;
    QString notifyFolder;
    // A row made current (and alone selected) as soon as it is listed: the folder just
    // left after going up, a new or renamed folder. Bound to the folder it is in.
    QString selectWhenShown;
    QString selectWhenShownIn;
    // Stores the name and tries at once, in case the row is already in the model; otherwise the
    // row signals try again.
    void selectWhenListed(const QString& folder, const QString& name) {
        selectWhenShown = name;
        // Normalised the same way as view->folder(), so selectName can compare the two strings
        // directly.
        selectWhenShownIn = withSlash(QDir::cleanPath(folder));
        selectName(name);
    }

    explicit Private(BivFolderBrowser* owner) : q(owner) {}

    // ---- status ----
    void setStatus(const QString& text) {
        // Every message is upper-cased; an empty text leaves the current status in place rather
        // than blanking it.
        const QString upper = text.toUpper();
        if (upper.isEmpty())
            return;
        sBar1->setText(upper);
        // The view's status is set too, and the flag stops the view's echo of it from coming back
        // into this function.
        if (!settingStatus) {
            settingStatus = true;
            view->setStatusText(upper);
            settingStatus = false;
        }
    }
    void clearStatus() { sBar1->clear(); }
    // The shown folder was read and holds nothing: no count of another folder stays.
    bool listedEmpty() const {
        const cFolderModel* m = view->model();
        // For example, a folder read with no error and zero rows gives true; a folder still
        // loading, or one that failed to read, gives false, so its message stays.
        return !m->isLoading() && m->lastError() == 0 && m->rowCount() == 0 && !m->folder().isEmpty();
    }
    void showFolderStatus() {
        // An empty folder shows a blank bar; otherwise the view's own count text is copied, and an
        // empty view text leaves the bar as it was.
        if (listedEmpty())
            clearStatus();
        else if (!view->statusText().isEmpty())
            sBar1->setText(view->statusText());
    }

    // ---- location helpers ----
    // The tree has the shown location selected (possibly by another route to it).
    bool treeAgrees() const {
        // Compares by item list first, then by path, so two different item lists naming the same
        // path still agree.
        const ItemIdList t = tree->SelFolder_Pidl();
        return !t.isNull() && (t == pidl || (!pathOf(t).isEmpty() && pathOf(t) == pathOf(pidl)));
    }
    // Only a place list counts; a folder also has an item list but is not virtual.
    bool isVirtual() const { return !pidl.isNull() && shown == Shown::Places; }
    // Places have no path, so the address box shows their display name instead.
    QString displayText() const { return isVirtual() ? locName : url; }
    QString folderPath() const { return shown == Shown::Folder || shown == Shown::Results ? url : QString(); }
    // Base against which relative text is expanded: the folder shown, or the folder of a local
    // page; web pages, places and results give an empty base.
    QString baseFolder() const {
        if (shown == Shown::Folder)
            return url;
        if (shown == Shown::Page && !current.isWebPage() && !url.isEmpty())
            return GetFolderPart(url);
        return {};
    }
    void resetAddressBox() { cmbURL->setEditText(displayText()); }

    // ---- showing ----
    void ensureWeb();
    // Brings a view to the front; the keyboard focus moves with it when it was in the old one.
    void switchTo(QWidget* w) {
        QWidget* focus = QApplication::focusWidget();
        const bool hadFocus = focus && WebBrowser1->isAncestorOf(focus);
        WebBrowser1->setCurrentWidget(w);
        q->setFocusProxy(w); // the host gives the panel the focus: it goes to what it shows
        if (hadFocus)
            w->setFocus();
    }
    void showFolder(const QString& path);
    // Starts reading a folder that is about to be shown, while the tree selects it.
    void prestart(const QString& folder) {
        // Cleared first so a read started for an earlier request never matches in showFolder.
        prestarted.clear();
        if (guard)
            return; // the folder may open elsewhere
        // The style is applied before navigate, so the listing is read into the style it will be
        // shown in.
        if (view->viewStyle() != style)
            view->SwitchView(style);
        // Only a new folder that the view accepts is remembered; a failed navigate leaves
        // prestarted empty, and showFolder tries again itself.
        if (view->folder() != folder && view->navigate(folder))
            prestarted = folder;
    }
    void showPlaces(const ItemIdList& abs);
    void showPage(const QUrl& address);
    void documentComplete(const QString& address);
    void pageFailed();
    void subscribeFolder(const QString& folder);
    void onFolderChange(const biv::ShellChange& c);
    void selectName(const QString& name);

    // ---- routing ----
    bool route(const QString& text) { return go(panelloc::classify(text, baseFolder())); }
    bool go(const cPanelLocation& loc);
    bool treeSelect(const cPanelLocation& loc);
    // Shows a folder, place or page that has been classified already.
    void show(const cPanelLocation& loc);
    // Whether the host took a new location elsewhere (a locked tab opens it in a new tab).
    bool diverted(const cPanelLocation& to);
    bool goUp();
    bool openItem(const QString& name);
    void openPlace(QListWidgetItem* item);
    // The list of a place follows the panel's view style, click rule and status like a folder.
    void stylePlaces(int nStyle);
    void placesStatus();
    cClickRule placeClicks;
    void onTreeSelection();
    void onLink(const QUrl& link);

    // ---- address box ----
    void addLocation();
    void onAddressEnter();

    // ---- history ----
    void recordHistory();
    void goHistory(int index);

    // ---- location menu and button ----
    void buildMenu();
    void setButtonPicture();

    // ---- selection and files ----
    QStringList selectedNames() const {
        // Search results keep their own selection; pages and places report none.
        return shown == Shown::Folder    ? view->selectedNames()
               : shown == Shown::Results ? results->selectedNames()
                                         : QStringList();
    }
    void renameItem(const QString& name);
    QString newFolder();
    void contextMenu(const QPoint& globalPos);
    // The file commands of the list's keys and its menu, on the shown folder.
    QStringList selectedPaths() const {
        // url ends in a slash for a folder, so names are appended directly, for example "/home/u/"
        // plus "a.txt"; for results url is the results root.
        QStringList out;
        for (const QString& n : selectedNames())
            out << url + n;
        return out;
    }
    void copyToClipboard(bool cut) {
        const QStringList paths = selectedPaths();
        // An empty selection leaves the clipboard as it was.
        if (!paths.isEmpty())
            cut ? mmClipFileCopy::CutFilesToClipboard(paths) : mmClipFileCopy::CopyFilesToClipboard(paths);
    }
    void pasteHere() {
        // Pasting needs a shown folder that exists now; in results, places or a page nothing
        // happens.
        if (shown != Shown::Folder || !folderAt(url))
            return;
        mmClipFileCopy::StartPasteFromClipboard(q, url);
        biv::ChangeNotifier::instance().flush();
    }
    void deleteSelection() {
        const QStringList names = selectedNames();
        if (names.isEmpty())
            return;
        // The names are resolved relative to url, which for search results is the results root set
        // by ShowSearchResults.
        mmFileOper::DeleteItems(q, url, names, true);
        biv::ChangeNotifier::instance().flush();
    }

    // ---- layout ----
    void layout();
    int barHeight() const;
    void splitPressed(int y);
    void splitMoved(int y);
    void splitReleased(int y);
    void toggleTree();
    void readFolderOptions();
    // Only the active panel tells the host its title and its back, forward and up states.
    void raiseProperty() {
        if (active)
            emit q->PanelProperty(title, q->CanGoBack(), q->CanGoForward(), q->CanGoUp());
    }
};

// ---------------------------------------------------------------------------
// Construction and layout

BivFolderBrowser::BivFolderBrowser(QWidget* parent) : QWidget(parent), d(new Private(this)) {
    // The children are made top to bottom in the order layout places them, their signals are
    // wired, and the starting style is applied last.
    setObjectName(QStringLiteral("BivFolderBrowser"));
    // The widget's font before any SetFontColor call becomes the panel's starting font.
    d->font = QWidget::font();

    d->tBar1 = new QToolBar(this);
    d->tBar1->setObjectName(QStringLiteral("tBar1"));
    d->tBar1->setIconSize(QSize(16, 16));
    d->folderButton = new QToolButton(d->tBar1);
    d->folderButton->setObjectName(QStringLiteral("DrvFixed"));
    d->folderButton->setIcon(BivVbIml::ImageForKey(QStringLiteral("DrvFixed")));
    d->folderButton->setToolTip(QStringLiteral("Select Folder..."));
    d->folderButton->setAutoRaise(true);
    d->folderButton->setCheckable(true);
    // NoFocus keeps the keyboard in the list when the button is clicked.
    d->folderButton->setFocusPolicy(Qt::NoFocus);
    d->tBar1->addWidget(d->folderButton);
    // The button is checkable so it looks pressed while the menu is open; OpenDiskView unchecks it
    // when the menu closes.
    connect(d->folderButton, &QToolButton::clicked, this, [this] { OpenDiskView(); });

    d->cmbURL = new cAddressBox(this);
    d->cmbURL->setObjectName(QStringLiteral("cmbURL"));
    connect(d->cmbURL, &cAddressBox::enterPressed, this, [this] { d->onAddressEnter(); });
    // Focus events of the address box become CombUrlGotFocus and CombUrlLostFocus in eventFilter.
    d->cmbURL->installEventFilter(this);

    d->WebBrowser1 = new QStackedWidget(this);
    d->WebBrowser1->setObjectName(QStringLiteral("WebBrowser1"));
    d->view = new cFolderView(d->WebBrowser1);
    d->view->setObjectName(QStringLiteral("folderView"));
    d->WebBrowser1->addWidget(d->view);
    cArchiveFolder::attach(d->view, d->WebBrowser1); // Ctrl+PgDown enters an archive in the panel
    d->places = new QListWidget(d->WebBrowser1);
    d->places->setObjectName(QStringLiteral("placesView"));
    d->places->setResizeMode(QListView::Adjust);
    d->places->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // The places list takes the same style number as folders from the start.
    d->stylePlaces(d->style);
    // Keys reach the list itself and mouse presses reach its viewport, so both are filtered:
    // Backspace goes up, and clicks follow the panel's click rule.
    d->places->installEventFilter(this);
    d->places->viewport()->installEventFilter(this);
    d->WebBrowser1->addWidget(d->places);
    connect(d->places, &QListWidget::itemActivated, this, [this](QListWidgetItem* it) {
        // Not again when a single click has opened it already.
        if (d->shown == Shown::Places)
            d->openPlace(it);
    });
    // The places views show the drives as they are now.
    biv::ChangeNotifier::instance().subscribeAll(this, [this](const biv::ShellChange& c) {
        // Only a shown place list is refilled on a drive change; folders follow their own change
        // notices.
        if ((c.kind == biv::ChangeKind::DriveAdd || c.kind == biv::ChangeKind::DriveRemoved) &&
            d->shown == Shown::Places && !d->pidl.isNull())
            d->showPlaces(d->pidl);
    });
    d->places->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(d->places, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        QPointer<BivFolderBrowser> self = this; // a mount may end after the panel is gone
        if (QListWidgetItem* it = d->places->itemAt(at))
            mmDriveMenu::ShowPlaceMenu(this, it->data(Qt::UserRole).value<ItemIdList>(),
                                       d->places->viewport()->mapToGlobal(at),
                                       [self](const ItemIdList& target) {
                                           if (self)
                                               self->NavigateTV(target);
                                       });
    });
    // Keeps the "n/m Objects selected" text current as the place selection changes.
    connect(d->places, &QListWidget::itemSelectionChanged, this, [this] {
        if (d->shown == Shown::Places)
            d->placesStatus();
    });

    d->InVisLine = new cSplitLine(this);
    // The strip's callbacks drive the drag: a press shows DragLine, a move follows the mouse, and
    // a release sets the new split.
    d->InVisLine->pressed = [this](int y) { d->splitPressed(y); };
    d->InVisLine->moved = [this](int y) { d->splitMoved(y); };
    d->InVisLine->released = [this](int y) { d->splitReleased(y); };
    d->DragLine = new QFrame(this);
    d->DragLine->setObjectName(QStringLiteral("DragLine"));
    d->DragLine->setAutoFillBackground(true);
    QPalette grey = d->DragLine->palette();
    // A fixed mid grey, so the drag line shows against any theme.
    grey.setColor(QPalette::Window, QColor(0x80, 0x80, 0x80));
    d->DragLine->setPalette(grey);
    d->DragLine->hide();

    d->tree = new BivFolderTreeView(this);
    d->tree->setObjectName(QStringLiteral("folderTree"));
    // The tree and its splitter start hidden; OpenTreeView or the tree button shows them.
    d->tree->hide();
    d->InVisLine->hide();
    // The tree's selection is the usual way folders and places get shown; see onTreeSelection.
    connect(d->tree, &BivFolderTreeView::SelectionChanged, this, [this] { d->onTreeSelection(); });
    // The tree can ask for the location menu to be rebuilt.
    connect(d->tree, &BivFolderTreeView::UpdatePopmenu, this, [this] { d->buildMenu(); });
    // Focus on the tree marks this panel active and updates its status.
    d->tree->GetTv()->installEventFilter(this);

    d->tBar2 = new QToolBar(this);
    d->tBar2->setObjectName(QStringLiteral("tBar2"));
    d->tBar2->setIconSize(QSize(16, 16));
    d->treeAction = d->tBar2->addAction(BivVbIml::ImageForKey(QStringLiteral("Tree")), QString());
    d->treeAction->setObjectName(QStringLiteral("Tree"));
    d->treeAction->setToolTip(QStringLiteral("Show or Hide Folder Treeview"));
    d->treeAction->setCheckable(true);
    // The toolbar makes a button for the action; it gets a name and no focus, like the folder
    // button.
    if (QWidget* b = d->tBar2->widgetForAction(d->treeAction)) {
        b->setObjectName(QStringLiteral("TreeButton"));
        b->setFocusPolicy(Qt::NoFocus);
    }
    connect(d->treeAction, &QAction::triggered, this, [this] { d->toggleTree(); });

    d->sBar1 = new QLabel(this);
    d->sBar1->setObjectName(QStringLiteral("sBar1"));
    d->sBar1->setFrameShape(QFrame::StyledPanel);
    d->sBar1->setFrameShadow(QFrame::Sunken);
    d->sBar1->setTextFormat(Qt::PlainText);
    d->sBar1->setMinimumWidth(1);
    // The progress bar lives inside the status label and shows only while a page loads.
    d->pBar1 = new QProgressBar(d->sBar1);
    d->pBar1->setObjectName(QStringLiteral("pBar1"));
    d->pBar1->setTextVisible(false);
    d->pBar1->hide();

    // The folder view reports; the panel routes.
    cFolderView* v = d->view;
    // Selection reports are passed on only while the folder is in front, so a hidden view cannot
    // change the host's selection count.
    connect(v, &cFolderView::NotifySelection, this, [this](int n, const QString& f) {
        if (d->shown == Shown::Folder)
            emit NotifySelection(n, f);
    });
    connect(v, &cFolderView::statusTextChanged, this, [this](const QString& t) {
        // A location the user asked for since says how it is getting on instead.
        if (d->shown == Shown::Folder && !d->settingStatus && d->waitingText.isEmpty())
            d->sBar1->setText(t);
    });
    connect(v, &cFolderView::goUpRequested, this, [this] { GoUp(); });
    // The view only emits requests; the panel decides what opening, renaming, menus, clipboard
    // keys and drops do.
    connect(v, &cFolderView::openRequested, this, [this](const QString& name) { d->openItem(name); });
    connect(v, &cFolderView::renameRequested, this, [this](const QString& name) { d->renameItem(name); });
    connect(v, &cFolderView::contextMenuRequested, this, [this](const QPoint& p) { d->contextMenu(p); });
    connect(v, &cFolderView::cutRequested, this, [this] { d->copyToClipboard(true); });
    connect(v, &cFolderView::copyRequested, this, [this] { d->copyToClipboard(false); });
    connect(v, &cFolderView::pasteRequested, this, [this] { d->pasteHere(); });
    connect(v, &cFolderView::filesDropped, this,
            [this](const QStringList& files, const QString& target, bool move) {
                // Drops are taken only on a shown folder; the transfer runs into the target the
                // view names.
                if (d->shown != Shown::Folder)
                    return;
                mmClipFileCopy::StartTransferFiles(this, files, target, move);
                biv::ChangeNotifier::instance().flush();
            });
    connect(v, &cFolderView::deleteRequested, this, [this] { d->deleteSelection(); });
    // When a listing completes, its status goes to the bar and a name waiting to be selected is
    // tried.
    connect(v, &cFolderView::folderLoaded, this, [this](const QString&, int) {
        if (d->shown != Shown::Folder)
            return;
        d->showFolderStatus();
        if (!d->selectWhenShown.isEmpty())
            d->selectName(d->selectWhenShown);
    });
    // A folder emptied while shown says so too.
    connect(v->model(), &QAbstractItemModel::rowsRemoved, this, [this] {
        if (d->shown == Shown::Folder && d->listedEmpty())
            d->clearStatus();
    });
    // Rows can arrive after folderLoaded, so the waiting name is tried as each batch is inserted.
    connect(v->model(), &QAbstractItemModel::rowsInserted, this, [this] {
        if (!d->selectWhenShown.isEmpty())
            d->selectName(d->selectWhenShown);
    });
    // Both the details and the icon view are filtered, so focus on either updates the status.
    for (QAbstractItemView* iv :
         {static_cast<QAbstractItemView*>(v->detailsView()), static_cast<QAbstractItemView*>(v->iconView())})
        iv->installEventFilter(this);

    d->waitTimer.setSingleShot(true);
    // On timeout the wait ends, the text as given is reported unavailable, and the address box
    // goes back to what is shown.
    connect(&d->waitTimer, &QTimer::timeout, this, [this] {
        if (d->waitingText.isEmpty())
            return;
        const QString text = d->waitingText;
        d->stopWaiting();
        d->setStatus(unavailableText(text));
        d->resetAddressBox();
    });
    connect(biv::fsprobe::Notifier::instance(), &biv::fsprobe::Notifier::answered, this,
            [this](const QString& mountPoint) {
                // The d check covers a notice arriving during destruction, after the private part
                // was cleared; other mounts and finished waits are ignored.
                if (!d || d->terminated || d->waitingText.isEmpty() ||
                    biv::fsprobe::mountOf(d->waitingPath).point != mountPoint)
                    return;
                NavigateTV(d->waitingText); // the same text: the wait keeps its deadline
            });

    // Focus given to the panel goes to the folder view until switchTo sets another proxy.
    d->view->SwitchView(d->style);
    setFocusProxy(d->view);
    setMinimumSize(120, 120);
    resize(400, 400);
}

BivFolderBrowser::~BivFolderBrowser() {
    // Terminate(false) stops waits, loads and subscriptions but keeps the drive state shared by
    // all panels; it does nothing when the host already terminated the panel.
    Terminate(false);
    // The children go after this object's part is gone: they must not call back.
    for (QObject* o :
         std::initializer_list<QObject*>{d->cmbURL, d->tree->GetTv(), d->places, d->places->viewport(),
                                         d->view->detailsView(), d->view->iconView()})
        o->removeEventFilter(this);
    d->view->disconnect(this);
    d->view->model()->disconnect(this);
    d->tree->disconnect(this);
    if (d->web)
        d->web->disconnect(this);
    // d is cleared before the private part is deleted, so a handler that still runs sees null and
    // returns early, as eventFilter and resizeEvent check.
    Private* p = d;
    d = nullptr;
    delete p;
}

int BivFolderBrowser::Private::barHeight() const {
    // The taller of the address box and the top toolbar, plus one pixel; the bottom bar uses the
    // same height.
    return 1 + std::max(cmbURL->sizeHint().height(), tBar1->sizeHint().height());
}

void BivFolderBrowser::Private::layout() {
    // Example: a panel 400 high with a bar height of 24 leaves S = 352; at 50 percent T = int(352
    // * 0.5 + 1.5) = 177, so the view gets 175, the 3-pixel strip follows, and the tree gets 173.
    const int W = q->width();
    const int H = q->height();
    const int B = barHeight();
    const QSize t1 = tBar1->sizeHint();
    tBar1->setGeometry(0, (B - t1.height()) / 2, t1.width(), t1.height());
    // The address box and the status bar share the area to the right of the top toolbar.
    const int addrLeft = t1.width() + 2;
    const int addrWidth = std::max(1, W - addrLeft);
    cmbURL->setGeometry(addrLeft, 1, addrWidth, B - 2);

    const int S = std::max(0, H - 2 * B);
    // The checked action covers a tree that is meant to show but is not visible yet because the
    // panel itself is still hidden.
    if (tree->isVisible() || treeAction->isChecked()) {
        const int T = int(S * (1.0 - splitPercent / 100.0) + 1.5);
        const int viewH = std::max(0, S - T);
        WebBrowser1->setGeometry(0, B, W, viewH);
        InVisLine->setGeometry(0, B + viewH, W, kSplitterHeight);
        InVisLine->show();
        InVisLine->raise();
        tree->setGeometry(0, B + viewH + kSplitterHeight, W, std::max(0, T - 4));
    } else {
        WebBrowser1->setGeometry(0, B, W, S);
        InVisLine->hide();
    }

    const QSize t2 = tBar2->sizeHint();
    tBar2->setGeometry(0, H - B + (B - t2.height()) / 2, t2.width(), t2.height());
    sBar1->setGeometry(addrLeft, H - B, addrWidth, B - 1);
    // The progress bar takes the right quarter of the status label, in the label's coordinates.
    pBar1->setGeometry(addrWidth * 3 / 4, 3, std::max(1, addrWidth / 4 - 2), std::max(1, B - 1 - 4));
    // Keeps the end of a long address in view after resizing.
    cmbURL->lineEdit()->end(false);
}

void BivFolderBrowser::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    // The check covers resizes that arrive before the constructor made the status bar, and after
    // destruction.
    if (d && d->sBar1)
        d->layout();
}

void BivFolderBrowser::showEvent(QShowEvent* e) {
    QWidget::showEvent(e);
    // A host that never calls Activate gets it on the first show.
    if (!d->active)
        Activate();
    // The first layout runs on the first show, when the real size is known.
    if (!d->firstShown) {
        d->firstShown = true;
        d->layout();
        d->setStatus(QLatin1String(kFirstPaintText));
    }
}

void BivFolderBrowser::Private::splitPressed(int y) {
    // A drag starts only while the tree is visible; otherwise the line stays hidden and move and
    // release do nothing.
    if (!tree->isVisible())
        return;
    // The line is centred on the mouse.
    DragLine->setGeometry(0, y - kSplitterHeight / 2, q->width(), kSplitterHeight + 1);
    DragLine->show();
    DragLine->raise();
}

void BivFolderBrowser::Private::splitMoved(int y) {
    if (!DragLine->isVisible())
        return;
    const int B = barHeight();
    // Example: with a panel 400 high and a bar height of 24, the line stays between y 24 and y
    // 376.
    y = std::clamp(y, B, q->height() - B);
    DragLine->move(0, y - kSplitterHeight / 2);
}

void BivFolderBrowser::Private::splitReleased(int) {
    if (!DragLine->isVisible())
        return;
    DragLine->hide();
    // The split comes from the line's centre relative to the area between the bars; for example
    // centre 212, toolbar 24 and height 400 give 100 * 188 / 352, about 53.4 percent, then clamped
    // by setSplitPercent.
    const int centre = DragLine->geometry().center().y();
    const int t1 = tBar1->height();
    const int span = q->height() - 2 * t1;
    // A panel too small to have a span keeps its split.
    if (span > 0)
        q->setSplitPercent(100.0 * (centre - t1) / span);
}

double BivFolderBrowser::SplitPercent() const {
    return d->splitPercent;
}

void BivFolderBrowser::setSplitPercent(double percent) {
    // Example: 95 becomes 90 and 4 becomes 10; the layout follows at once.
    d->splitPercent = std::clamp(percent, kSplitMin, kSplitMax);
    d->layout();
}

bool BivFolderBrowser::IsTreeVisible() const {
    // Reports the button's state, which stays true for a tree shown while the panel itself is
    // hidden.
    return d->treeAction->isChecked();
}

void BivFolderBrowser::Private::toggleTree() {
    // Visibility, not the action's check, decides, so the button inverts what is really shown.
    const bool show = !tree->isVisible();
    // The tree's button works this panel: the keyboard goes to its list, before a
    // hidden tree could hand the focus on to the other panel.
    QWidget* focus = QApplication::focusWidget();
    if (q->isVisible() && (!show || !focus || !q->isAncestorOf(focus) || tree->isAncestorOf(focus)))
        q->setFocus(Qt::OtherFocusReason);
    // Clicking the tree button also makes this panel the active one.
    q->ThisGotFocus();
    tree->setVisible(show);
    treeAction->setChecked(show);
    layout();
    q->UpdateStatus();
}

void BivFolderBrowser::OpenTreeView() {
    d->tree->show();
    d->treeAction->setChecked(true);
    d->layout();
}

// Routes events of the children it was installed on: focus marks the panel active and refreshes
// the status, and the places list gets its click rule and Backspace. Events are passed on unless
// the click rule or Backspace takes them.
bool BivFolderBrowser::eventFilter(QObject* watched, QEvent* e) {
    // After destruction has cleared d, events pass straight through.
    if (!d || !d->tree || !d->view)
        return QWidget::eventFilter(watched, e);
    if (watched == d->cmbURL) {
        if (e->type() == QEvent::FocusIn)
            emit CombUrlGotFocus();
        else if (e->type() == QEvent::FocusOut)
            emit CombUrlLostFocus();
    } else if (watched == d->tree->GetTv()) {
        if (e->type() == QEvent::FocusIn) {
            ThisGotFocus();
            UpdateStatus();
        }
    } else if (watched == d->places->viewport()) {
        if (e->type() == QEvent::MouseButtonPress || e->type() == QEvent::MouseButtonRelease ||
            e->type() == QEvent::MouseButtonDblClick) {
            int row = -1;
            bool taken = false;
            // cClickRule reports whether this press, release or double-click opens a row, goes up
            // or does nothing, and through taken whether the list must not see the event.
            switch (d->placeClicks.mouse(d->places, static_cast<QMouseEvent*>(e), d->openOneClick, &row,
                                         &taken)) {
            case cClickRule::Open:
                d->openPlace(d->places->item(row));
                break;
            case cClickRule::GoUp:
                GoUp();
                break;
            case cClickRule::None:
                break;
            }
            return taken;
        }
    } else if (watched == d->places) {
        // Backspace goes up and is consumed, so the list does not act on it too.
        if (e->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(e)->key() == Qt::Key_Backspace) {
            GoUp();
            return true;
        }
        if (e->type() == QEvent::FocusIn)
            UpdateStatus();
    } else if (e->type() == QEvent::FocusIn) {
        UpdateStatus(); // the folder view
    }
    return QWidget::eventFilter(watched, e);
}

// ---------------------------------------------------------------------------
// Properties

QColor BivFolderBrowser::ForeColor() const {
    return d->fore;
}
void BivFolderBrowser::setForeColor(const QColor& c) {
    d->fore = c;
}
QColor BivFolderBrowser::BackColor() const {
    return d->back;
}
void BivFolderBrowser::setBackColor(const QColor& c) {
    d->back = c;
}
QFont BivFolderBrowser::Font() const {
    return d->font;
}
void BivFolderBrowser::setFont_(const QFont& f) {
    d->font = f;
}
QFont BivFolderBrowser::hFont() const {
    return d->hFont;
}
int BivFolderBrowser::Style() const {
    return d->style;
}
void BivFolderBrowser::setStyle_(int nStyle) {
    d->style = nStyle;
}
int BivFolderBrowser::OpenOneClick() const {
    return d->openOneClick;
}
void BivFolderBrowser::setOpenOneClick(int n) {
    d->openOneClick = n;
    d->view->setOpenOneClick(n);
}
void BivFolderBrowser::setUnderline(int n) {
    d->underline = n;
    d->view->setUnderline(n);
}
void BivFolderBrowser::setShowHidden(bool show) {
    d->view->setShowHidden(show);
}
bool BivFolderBrowser::showHidden() const {
    return d->view->showHidden();
}
QString BivFolderBrowser::SelFolder_URL() const {
    return d->url;
}
QString BivFolderBrowser::SelFolder_LocName() const {
    return d->locName;
}
QString BivFolderBrowser::SelFolder_LocURL() const {
    return d->locUrl;
}
ItemIdList BivFolderBrowser::SelFolder_Pidl() const {
    return d->pidl;
}
quint32 BivFolderBrowser::SelFolder_Attr() const {
    return d->attr;
}
bool BivFolderBrowser::IsBusy() const {
    // Places and results are never busy; a folder is busy while its model loads.
    if (d->shown == Shown::Page && d->web)
        return d->web->isBusy();
    return d->shown == Shown::Folder && d->view->isLoading();
}
void BivFolderBrowser::setURL(const QString& url) {
    NavigateTV(url);
}
QString BivFolderBrowser::Title() const {
    return d->title;
}
bool BivFolderBrowser::CanGoBack() const {
    // Back needs an entry before the current one.
    return d->historyIndex > 0;
}
bool BivFolderBrowser::CanGoForward() const {
    // Forward needs an entry after the current one; an empty history gives false.
    return d->historyIndex >= 0 && d->historyIndex < d->history.size() - 1;
}
bool BivFolderBrowser::CanGoUp() const {
    // With an item list, the tree's root rule decides when the tree shows the same location, and
    // otherwise any path other than "/" can go up; a place without a path cannot.
    if (!d->pidl.isNull()) {
        if (d->treeAgrees())
            return !d->tree->IsRoot();
        const QString p = pathOf(d->pidl);
        return !p.isEmpty() && p != QLatin1String("/");
    }
    if (IsUncSubPath(d->url))
        return true;
    // A local page goes up to its folder.
    return d->shown == Shown::Page && d->current.route == Route::Page && !d->current.isWebPage();
}
BivFolderTreeView* BivFolderBrowser::tree() const {
    return d->tree;
}
cFolderView* BivFolderBrowser::folderView() const {
    return d->view;
}
cWebView* BivFolderBrowser::webView() const {
    return d->web;
}
BivFolderBrowser::Shown BivFolderBrowser::shown() const {
    return d->shown;
}

// The results view is made on first use and its requests connected; then the given paths are
// shown, and the file commands work relative to the results root.
void BivFolderBrowser::ShowSearchResults(const QString& root, const QStringList& paths) {
    if (!d->results) {
        cSearchResults* r = d->results = new cSearchResults(d->WebBrowser1);
        d->WebBrowser1->addWidget(r);
        connect(r, &cSearchResults::openRequested, this, [this](const QString& path) {
            // An unanswered probe routes the path anyway, so the panel waits for it; a known file
            // opens with the desktop's handler.
            const std::optional<bool> folder = biv::fsprobe::isDir(path);
            if (!folder || *folder)
                NavigateTV(path);
            else
                mmShellExe::OpenWithShell(path, false);
        });
        connect(r, &cSearchResults::deleteRequested, this, [this] { d->deleteSelection(); });
        connect(r, &cSearchResults::copyRequested, this, [this] { d->copyToClipboard(false); });
        connect(r, &cSearchResults::cutRequested, this, [this] { d->copyToClipboard(true); });
        connect(r, &cSearchResults::selectionCountChanged, this, [this](int n, const QString& one) {
            if (d->shown == Shown::Results)
                emit NotifySelection(n, one);
        });
    }
    // A loading page is stopped and a waiting location dropped, so neither lands over the results.
    StopEx();
    d->stopWaiting();
    d->results->setResults(root, paths);
    d->switchTo(d->results);
    d->shown = Shown::Results;
    // Results are not one folder, so no change subscription is kept.
    d->subscribeFolder({});
    d->url = d->locUrl = d->results->root();
    d->pidl = biv::Namespace::fromPath(d->url); // the file commands work in the root
    d->locName = d->title = QStringLiteral("Search Results");
    d->cmbURL->setEditText(d->url);
    d->setStatus(d->results->statusText());
    d->raiseProperty();
    emit NotifySelection(0, QString());
}

cSearchResults* BivFolderBrowser::searchResults() const {
    return d->shown == Shown::Results ? d->results : nullptr;
}
QString BivFolderBrowser::statusText() const {
    return d->sBar1->text();
}
QString BivFolderBrowser::TempFolder() {
    return g_tempFolder;
}

// The folder set by the host, or else one of our own that only this user can enter
// (a fixed name in the shared temporary folder could be planted beforehand).
static QString privateTempFolder() {
    if (g_tempFolder.isEmpty()) {
        QByteArray pattern = QFile::encodeName(QDir::tempPath() + QStringLiteral("/BivFldBR21-XXXXXX"));
        // mkdtemp replaces the trailing X characters and creates the folder with owner-only
        // access; on failure g_tempFolder stays empty and the caller gets an empty string.
        if (::mkdtemp(pattern.data()))
            g_tempFolder = AppendSeparator(QFile::decodeName(pattern));
    }
    return g_tempFolder;
}
QString BivFolderBrowser::PanelFontName() {
    return g_panelFontName;
}
ItemIdList BivFolderBrowser::ParentPidl() const {
    return d->tree->ParentPidl();
}

// ---------------------------------------------------------------------------
// Showing folders, places and pages

void BivFolderBrowser::Private::ensureWeb() {
    // Creates the web view once and wires its signals; each page request passes here first.
    if (web)
        return;
    web = new cWebView(WebBrowser1);
    web->setObjectName(QStringLiteral("webView"));
    WebBrowser1->addWidget(web);
    // Links to folders, archives, shortcuts and other files are routed by the panel.
    web->setLinkFilter([](const QUrl& u) { return cWebView::isShownHere(u); });
    connect(web, &cWebView::linkRequested, q, [this](const QUrl& u) { onLink(u); });
    connect(web, &cWebView::loadStarted, q, [this] {
        // Each load starts the bar at zero; progress at 0 or 100 and loadFinished hide it.
        pBar1->setRange(0, 100);
        pBar1->setValue(0);
        pBar1->show();
    });
    connect(web, &cWebView::loadProgress, q, [this](int p) {
        if (!pBar1->isVisible())
            return;
        // A value of 0 or 100 hides the bar rather than showing it empty or full.
        if (p > 0 && p < 100)
            pBar1->setValue(p);
        else
            pBar1->hide();
    });
    connect(web, &cWebView::titleChanged, q, [this](const QString& t) {
        // Titles from a page no longer in front, or empty ones, are ignored.
        if (shown != Shown::Page || t.isEmpty())
            return;
        title = t;
        raiseProperty();
    });
    connect(web, &cWebView::statusTextChanged, q, [this](const QString& t) {
        // Hover and load messages are shown for web pages only; a local page's status is left
        // alone.
        if (shown == Shown::Page && current.isWebPage())
            setStatus(t);
    });
    connect(web, &cWebView::urlChanged, q, [this](const QUrl& u) {
        // A local file keeps the path the panel put in the box; only a remote page's changing
        // address is copied in.
        if (shown == Shown::Page && !u.isLocalFile())
            cmbURL->setEditText(u.toString());
    });
    connect(web, &cWebView::loadFinished, q, [this](bool ok) {
        pBar1->hide();
        // A load ends after the panel left the page too (a link to a folder is handed to the
        // panel and then cancelled, a stop on the way to a folder): the page no longer speaks.
        if (shown != Shown::Page)
            return;
        if (ok) {
            const QUrl u = web->url();
            // Local pages are recorded by path, web pages by their full address.
            documentComplete(u.isLocalFile() ? u.toLocalFile() : u.toString());
        } else {
            pageFailed();
        }
    });
}

void BivFolderBrowser::Private::showFolder(const QString& path) {
    // The guard sees the normalised path with the pending item list, the same form
    // documentComplete would record.
    if (guard && diverted(cPanelLocation::folder(withSlash(QDir::cleanPath(path)), pendingPidl)))
        return;
    // The options are reread for every folder, so a change made elsewhere shows on the next folder
    // opened.
    readFolderOptions();
    // Every folder shown takes the panel's style.
    if (view->viewStyle() != style)
        view->SwitchView(style);

    // Example: prestarted "/tmp/" and a request for "/tmp" match after cleanPath and withSlash, so
    // the read already running is kept instead of being restarted.
    const bool started = prestarted == withSlash(QDir::cleanPath(path)) && view->folder() == prestarted;
    prestarted.clear();
    if (!started && !view->navigate(path)) {
        // The message names the text the user gave when there is one, else the path.
        setStatus(unavailableText(pendingUrl.isEmpty() ? path : pendingUrl));
        resetAddressBox();
        pendingPidl = {};
        pendingUrl.clear();
        // A failed history step leaves the history index where it was.
        historyTarget = -1;
        return;
    }
    switchTo(view);
    shown = Shown::Folder;
    // Subscribes with view->folder(), the view's own form of the path, which onFolderChange
    // compares against.
    subscribeFolder(view->folder());
    documentComplete(path);
}

// Lists the folder children of a namespace item with their item lists attached, so openPlace can
// navigate without parsing names.
void BivFolderBrowser::Private::showPlaces(const ItemIdList& abs) {
    if (guard && diverted(cPanelLocation::ofItems(abs)))
        return;
    places->clear();
    for (const ItemIdList& rel : biv::Namespace::children(abs, biv::EnumFlag::Folders)) {
        // Children come back relative; appending gives an absolute list that the tree and
        // NavigateTV accept.
        const ItemIdList child = abs + rel;
        auto* it =
            new QListWidgetItem(mmFileIcon::GetShellIconPicture(child, true), displayName(child), places);
        it->setData(Qt::UserRole, QVariant::fromValue(child));
    }
    stylePlaces(style);
    switchTo(places);
    shown = Shown::Places;
    subscribeFolder({});
    // The place is known by its list, whatever way it was reached (a typed address, the history).
    if (pendingPidl.isNull())
        pendingPidl = abs;
    // The parsing name becomes url, so a place is recorded as text like other locations.
    documentComplete(displayName(abs, biv::NameFlag::ForParsing));
    // documentComplete has cleared the status, so the object count is set after it.
    placesStatus();
}

void BivFolderBrowser::Private::stylePlaces(int nStyle) {
    // The folder view's styles; places have no pictures to thumbnail and no columns to
    // detail, so those show as large icons and as one column.
    cFolderView::applyIconStyle(places, nStyle == cFolderView::Thumbnails ? cFolderView::LargeIcons
                                        : nStyle == cFolderView::Details  ? cFolderView::List
                                                                          : nStyle);
    places->setMovement(QListView::Static); // nothing is dropped or moved among the places
    // The list style with no wrapping and no grid gives one column.
    if (nStyle == cFolderView::Details) {
        places->setWrapping(false);
        places->setGridSize(QSize());
    }
}

void BivFolderBrowser::Private::placesStatus() {
    const int c = places->count();
    // Example: 2 of 7 items selected shows "2/7 OBJECTS SELECTED" after upper-casing; an empty
    // list leaves the status as it was.
    if (c > 0)
        setStatus(QStringLiteral("%1/%2 Objects selected").arg(places->selectedItems().size()).arg(c));
}

// Switches to the web view at once and starts the load; documentComplete runs from loadFinished,
// so until then url and the history still hold the previous location.
void BivFolderBrowser::Private::showPage(const QUrl& address) {
    if (guard &&
        diverted(cPanelLocation::page(address.isLocalFile() ? address.toLocalFile() : address.toString())))
        return;
    ensureWeb();
    switchTo(web);
    shown = Shown::Page;
    subscribeFolder({});
    // Cleared so the previous page's title is not reported before the new one arrives.
    title.clear();
    web->load(address);
}

// Ends a failed page load without changing the location kept in current.
void BivFolderBrowser::Private::pageFailed() {
    setStatus(pendingUrl.isEmpty()
                  ? QStringLiteral("The page you are looking for is currently unavailable !!!")
                  : unavailableText(pendingUrl));
    pendingUrl.clear();
    pendingPidl = {};
    historyTarget = -1;
    // The location stays what it was; show it again when it was a folder or place.
    if (current.route == cPanelLocation::Kind::Folder && folderAt(url) && view->folder() == withSlash(url)) {
        switchTo(view);
        shown = Shown::Folder;
    } else if (isVirtual()) {
        switchTo(places);
        shown = Shown::Places;
    }
    resetAddressBox();
}

// Commits a shown location: the address is normalised, the item list and names derived and current
// rebuilt, then the address box, button, history and host are updated in that order, because
// addLocation stores pidl and recordHistory copies current.
void BivFolderBrowser::Private::documentComplete(const QString& address) {
    QString a = address;
    // about: pages are not locations and leave everything as it was.
    if (a.startsWith(QLatin1String("about:"), Qt::CaseInsensitive))
        return;
    pBar1->hide();
    // The status is cleared here; showPlaces and the folder view set their counts afterwards.
    clearStatus();
    const bool webAddress = isWebAddress(a);
    if (!webAddress) {
        if (shown == Shown::Folder) {
            a = withSlash(a);
            // The process's current folder follows a shown folder, and for a local file its
            // containing folder.
            changeFolder(a);
        } else if (fileAt(a)) {
            changeFolder(GetFolderPart(a));
        }
    }
    // Pages have no item list; other views take the pending one, which may be null and is then
    // looked up below.
    pidl = shown == Shown::Page ? ItemIdList() : pendingPidl;
    pendingPidl = {};
    url = a;
    attr = 0;
    if (shown == Shown::Page) {
        locName = web ? web->title() : QString();
        locUrl = web ? web->url().toString() : a;
        title = locName;
    } else {
        if (pidl.isNull()) {
            // A folder reached by path: the address box may know its list.
            const int i = cmbURL->findText(a, Qt::MatchExactly | Qt::MatchCaseSensitive);
            if (i >= 0)
                pidl = cmbURL->itemData(i).value<ItemIdList>();
            if (pidl.isNull())
                pidl = biv::Namespace::fromPath(a);
        }
        locName = displayName(pidl);
        locUrl = shown == Shown::Folder ? QUrl::fromLocalFile(a).toString() : a;
        title = locName;
        // The tree's attributes are used when it has this item selected; otherwise the namespace
        // is asked.
        attr = tree->SelFolder_Pidl() == pidl ? tree->SelFolder_Attr() : biv::Namespace::attributes(pidl);
        // Remembers the folder per drive for GoToNextDrive and the location menu.
        if (shown == Shown::Folder && IsDrivePath(a))
            g_driveFolders.insert(biv::driveRootOf(a), a);
    }
    // current is rebuilt from the committed values, so the history and diverted compare the same
    // form.
    current = shown == Shown::Folder   ? cPanelLocation::folder(url, pidl)
              : shown == Shown::Places ? cPanelLocation::ofItems(pidl)
                                       : cPanelLocation::page(url);
    addLocation();
    setButtonPicture();
    recordHistory();
    emit q->NotifyURL(url, locName, locUrl, pidl, attr);
    raiseProperty();
    if (shown != Shown::Folder)
        emit q->NotifySelection(0, QString()); // nothing to select in a page or a place
    pendingUrl.clear();
    pendingPidl = {};
}

// Keeps at most one change subscription, for the folder shown; an empty folder drops it, and the
// same folder keeps the one held.
void BivFolderBrowser::Private::subscribeFolder(const QString& folder) {
    if (folder == notifyFolder)
        return;
    if (notifyId)
        biv::ChangeNotifier::instance().unsubscribe(notifyId);
    notifyId = 0;
    notifyFolder = folder;
    if (folder.isEmpty())
        return;
    notifyId = biv::ChangeNotifier::instance().subscribe(
        QDir::cleanPath(folder), q, [this](const biv::ShellChange& c) { onFolderChange(c); },
        false); // the folder model watches for other programs' changes itself
}

// Applies the program's own file changes to the listing by name instead of rereading the folder,
// so a new or renamed item shows at once.
void BivFolderBrowser::Private::onFolderChange(const biv::ShellChange& c) {
    using biv::ChangeKind;
    const QString folder = QDir::cleanPath(view->folder());
    if (shown != Shown::Folder || folder.isEmpty())
        return;
    // A change counts only for a direct child of the shown folder: "/a/b/c" counts for folder
    // "/a/b", "/a/b/c/d" does not.
    auto inFolder = [&](const QString& p) { return !p.isEmpty() && QFileInfo(p).absolutePath() == folder; };
    auto nameOf = [](const QString& p) { return QFileInfo(p).fileName(); };
    cFolderModel* m = view->model();
    switch (c.kind) {
    case ChangeKind::Create:
    case ChangeKind::MkDir:
        if (inFolder(c.path))
            m->applyChange(cFolderModel::Added, nameOf(c.path));
        break;
    case ChangeKind::Delete:
    case ChangeKind::RmDir:
        if (inFolder(c.path))
            m->applyChange(cFolderModel::Removed, nameOf(c.path));
        break;
    // A rename within the folder renames the row, one out of it removes the old name, and one into
    // it adds the new name.
    case ChangeKind::RenameItem:
    case ChangeKind::RenameFolder:
        if (inFolder(c.path) && inFolder(c.path2))
            m->applyChange(cFolderModel::Renamed, nameOf(c.path), nameOf(c.path2));
        else if (inFolder(c.path))
            m->applyChange(cFolderModel::Removed, nameOf(c.path));
        else if (inFolder(c.path2))
            m->applyChange(cFolderModel::Added, nameOf(c.path2));
        break;
    case ChangeKind::UpdateItem:
    case ChangeKind::Attributes:
        if (inFolder(c.path))
            m->applyChange(cFolderModel::Changed, nameOf(c.path));
        break;
    case ChangeKind::UpdateDir:
        // A whole-folder update rereads only when it names the shown folder itself.
        if (QDir::cleanPath(c.path) == folder)
            view->refresh();
        break;
    default:
        break;
    }
}

void BivFolderBrowser::Private::selectName(const QString& name) {
    cFolderModel* m = view->model();
    if (selectWhenShownIn.isEmpty() || view->folder() != selectWhenShownIn)
        return; // meant for another folder: it waits for that one's rows
    const int row = m->rowOf(name);
    // Not listed yet: the name stays waiting for the next rows or for folderLoaded.
    if (row < 0)
        return;
    // Cleared once found, so later rows do not pull the selection back.
    selectWhenShown.clear();
    selectWhenShownIn.clear();
    QAbstractItemView* iv = view->currentView();
    const QModelIndex idx = m->index(row, 0);
    // ClearAndSelect leaves this row alone selected; the current index then moves without changing
    // the selection again.
    iv->selectionModel()->select(idx, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    iv->selectionModel()->setCurrentIndex(idx, QItemSelectionModel::NoUpdate);
    iv->scrollTo(idx);
}

// ---------------------------------------------------------------------------
// Navigation

void BivFolderBrowser::NavigateWB(const QString& text) {
    // Shows text directly, without the tree: places go to the item-list overload, absolute folders
    // through go, local files as pages or with their program, and any other text as a web page.
    StopEx();
    // Outside a history step the target is dropped, so this navigation is recorded as a new entry.
    if (!d->historyMove)
        d->historyTarget = -1;
    d->pendingPidl = {};
    d->pendingUrl = text;
    if (text.isEmpty())
        return;
    const cPanelLocation loc = panelloc::classify(text, d->baseFolder());
    if (loc.route == Route::Place) {
        NavigateWB(loc.pidl);
        return;
    }
    const QString path = panelloc::expandPath(text, d->baseFolder());
    // Only expanded absolute paths are treated as local; anything else goes to the web view
    // through fromUserInput.
    if (path.startsWith(QLatin1Char('/'))) {
        if (loc.route == Route::Folder) {
            // Folders are shown only as the tree selects them; the location goes on as
            // it was classified here.
            if (!d->go(loc)) {
                d->pendingUrl = text;
                d->showFolder(loc.target);
            }
            return;
        }
        if (fileAt(path)) {
            // Names panelloc counts as pages are shown in the web view; other files go to the
            // desktop's handler.
            if (panelloc::isPageName(path))
                d->showPage(QUrl::fromLocalFile(QDir::cleanPath(path)));
            else
                mmShellExe::OpenWithShell(path, true);
            return;
        }
        d->setStatus(unavailableText(text));
        d->resetAddressBox();
        return;
    }
    d->showPage(QUrl::fromUserInput(text));
}

// Shows an item list: an existing folder path in the view, a file path by its text, a place that
// can be listed as a list, and anything else as unavailable.
void BivFolderBrowser::NavigateWB(const ItemIdList& target) {
    StopEx();
    if (!d->historyMove)
        d->historyTarget = -1;
    if (target.isNull())
        return;
    d->pendingPidl = target;
    d->pendingUrl.clear();
    const QString path = pathOf(target);
    if (!path.isEmpty() && folderAt(path)) {
        d->showFolder(withSlash(path));
        return;
    }
    if (!path.isEmpty() && fileAt(path)) {
        // A file is routed by its path, so the item list must not stay pending for it.
        d->pendingPidl = {};
        NavigateWB(path);
        return;
    }
    if (path.isEmpty() && biv::Namespace::canEnumerate(target)) {
        d->showPlaces(target);
        return;
    }
    d->setStatus(unavailableText(path.isEmpty() ? displayName(target) : path));
    d->pendingPidl = {};
    d->resetAddressBox();
}

// Shows an already classified location without the tree; a place that cannot be listed and any
// other route end as unavailable.
void BivFolderBrowser::Private::show(const cPanelLocation& loc) {
    q->StopEx();
    if (!historyMove)
        historyTarget = -1;
    pendingUrl.clear();
    switch (loc.route) {
    case Route::Folder:
        pendingPidl = loc.pidl;
        showFolder(loc.target);
        return;
    case Route::Place:
        if (biv::Namespace::canEnumerate(loc.pidl)) {
            pendingPidl = loc.pidl;
            showPlaces(loc.pidl);
            return;
        }
        break;
    case Route::Page:
        pendingPidl = {};
        pendingUrl = loc.target;
        // Web pages are parsed as typed addresses, local pages as file paths.
        showPage(loc.isWebPage() ? QUrl::fromUserInput(loc.target) : QUrl::fromLocalFile(loc.target));
        return;
    default:
        break;
    }
    setStatus(unavailableText(loc.pidl.isNull() ? loc.target : displayName(loc.pidl)));
    pendingPidl = {};
    resetAddressBox();
}

bool BivFolderBrowser::Private::diverted(const cPanelLocation& to) {
    // The guard is asked only for a real move: nothing shown yet, or the same location again, is
    // never diverted.
    if (!guard || current.isNull() || to.sameAs(current) || !guard(to))
        return false;
    // This panel stays where it is; its tree goes back to what the panel shows.
    pendingUrl.clear();
    pendingPidl = {};
    historyTarget = -1;
    prestarted.clear();
    // The tree may already sit on the new location; it is put back on what this panel shows,
    // without triggering navigation.
    if (!pidl.isNull() && tree->SelFolder_Pidl() != pidl) {
        inTreeSelect = true;
        tree->SetSelFolder(pidl);
        inTreeSelect = false;
    }
    resetAddressBox();
    return true;
}

// Asks the tree to select the location by item list, or by path when there is none; false when the
// tree reaches nothing.
bool BivFolderBrowser::Private::treeSelect(const cPanelLocation& loc) {
    inTreeSelect = true;
    const ItemIdList got = loc.pidl.isNull() ? tree->SetSelFolder(loc.target) : tree->SetSelFolder(loc.pidl);
    inTreeSelect = false;
    if (got.isNull())
        return false;
    // The tree selects the deepest folder it reaches; the view shows what was asked.
    const bool exact = got == loc.pidl || (loc.route == Route::Folder ? tree->SelFolder_Path() == loc.target
                                                                      : pathOf(got) == pathOf(loc.pidl));
    // An exact match is shown by the tree's own item list, so pidl and the tree agree afterwards.
    show(exact ? cPanelLocation::ofItems(got) : loc);
    return true;
}

bool BivFolderBrowser::NavigateTV(const ItemIdList& target) {
    // A null target returns false without touching any state.
    if (target.isNull())
        return false;
    d->stopWaiting();
    if (!d->historyMove)
        d->historyTarget = -1;
    return d->treeSelect(cPanelLocation::ofItems(target));
}

bool BivFolderBrowser::NavigateTV(const QString& text) {
    if (!d->historyMove)
        d->historyTarget = -1;
    // The same text as the running wait keeps it, so the retry from the mount notice does not
    // restart the timer.
    if (text != d->waitingText)
        d->stopWaiting();
    return d->route(text);
}

cPanelLocation BivFolderBrowser::Location() const {
    return d->current;
}

bool BivFolderBrowser::NavigateTo(const cPanelLocation& loc) {
    if (!d->historyMove)
        d->historyTarget = -1;
    // Like NavigateTV for text, but the caller has classified the location already.
    if (loc.text != d->waitingText)
        d->stopWaiting();
    return d->go(loc);
}

void BivFolderBrowser::setNavigationGuard(std::function<bool(const cPanelLocation&)> guard) {
    d->guard = std::move(guard);
}

// The location's file system did not answer in time: the panel says it is loading and
// goes there when the file system answers, or says it is unavailable after a while.
void BivFolderBrowser::Private::waitForAnswer(const QString& text, const QString& path) {
    // again is true for the same text while the timer runs: the path is updated, but the message
    // and the deadline stay.
    const bool again = text == waitingText && waitTimer.isActive();
    waitingText = text;
    waitingPath = path;
    if (!again) {
        setStatus(QStringLiteral("Loading ") + QuoteSingle(path) + QStringLiteral(" ..."));
        waitTimer.start(kAnswerTimeoutMs);
    }
}

// Acts on a classified route and returns whether it was handled; NotHandled and an unexpected
// answer from the ask dialog give false.
bool BivFolderBrowser::Private::go(const cPanelLocation& loc) {
    const QString& text = loc.text;
    // Any other route ends a running wait; NoAnswer updates it instead.
    if (loc.route != Route::NoAnswer)
        stopWaiting();
    switch (loc.route) {
    case Route::NotHandled:
        return false;
    case Route::Place:
        return treeSelect(loc);
    case Route::Folder:
        // The view starts reading the folder while the tree selects it, and showFolder then reuses
        // that read.
        prestart(loc.target);
        if (treeSelect(loc))
            return true;
        // A folder the tree cannot reach is still shown.
        show(loc);
        return true;
    case Route::Page:
        q->NavigateWB(loc.target);
        return true;
    case Route::Archive:
        q->OpenArchiveEx(loc.target);
        return true;
    case Route::Shortcut:
        emit q->OpenURL(loc.target);
        return true;
    case Route::OpenFile:
        mmShellExe::OpenWithShell(loc.target, true);
        return true;
    case Route::NetworkPlace:
        q->NavigateTV(ItemIdList::item(ItemKind::Network, {}));
        return true;
    case Route::Unavailable:
        setStatus(unavailableText(loc.target));
        resetAddressBox();
        return true;
    case Route::Ftp:
        emit q->OpenFTP(loc.target);
        resetAddressBox();
        return true;
    case Route::NoAnswer:
        waitForAnswer(text, loc.target);
        return true;
    case Route::Ask: {
        // Text that could be either kind asks the user; the three buttons give answers 0 to 2.
        const int answer = BivMsgBox::instance().Ask(
            QStringLiteral("Select URL Type of ") + QuoteSingle(text), QStringLiteral("Bivantrol"),
            QStringLiteral("&HTTP URL"), QStringLiteral("&FTP URL"), QStringLiteral("&Cancel"), q);
        switch (answer) {
        case 0:
            q->NavigateWB(QStringLiteral("http://") + text);
            return true;
        case 1:
            emit q->OpenFTP(text);
            resetAddressBox();
            return true;
        case 2:
            resetAddressBox();
            return true;
        default:
            return false;
        }
    }
    }
    return false;
}

void BivFolderBrowser::OpenArchiveEx(const QString& url) {
    emit OpenArchive(url);
}

void BivFolderBrowser::Private::onTreeSelection() {
    // Only selections the user makes in the tree navigate, and only when they differ from what is
    // shown.
    if (inTreeSelect || terminated)
        return;
    const ItemIdList sel = tree->SelFolder_Pidl();
    if (!sel.isNull() && sel != pidl)
        q->NavigateWB(sel);
}

void BivFolderBrowser::Private::onLink(const QUrl& link) {
    if (link.isLocalFile()) {
        const QString path = link.toLocalFile();
        const QFileInfo fi(path);
        // A page does not start programs: a link to one shows it in its folder instead.
        const bool program = fi.isFile() && (fi.isExecutable() || (fi.suffix() == QLatin1String("desktop") &&
                                                                   !panelloc::isInternetShortcut(path)));
        if (program) {
            // The folder is shown and the program's row selected once listed, only when the
            // navigation was accepted.
            if (q->NavigateTV(fi.absolutePath()))
                selectWhenListed(fi.absolutePath(), fi.fileName());
            return;
        }
        // Other local links, such as folders, pages, archives and shortcuts, go through the normal
        // routing.
        q->NavigateTV(path);
        return;
    }
    const QString scheme = link.scheme().toLower();
    if (scheme == QLatin1String("ftp")) {
        emit q->OpenFTP(link.toString());
        return;
    }
    // Mail links go to the desktop's mail program; other schemes have no handler here.
    if (scheme == QLatin1String("mailto"))
        biv::Launcher::openUrl(link.toString());
    else
        setStatus(unavailableText(link.toString()));
}

bool BivFolderBrowser::Private::goUp() {
    // FTP addresses do not go up here.
    if (IsFtpUrl(url))
        return false;
    // The folder just left gets the cursor in its parent.
    if (shown == Shown::Folder && !url.isEmpty()) {
        const QString here = QDir::cleanPath(url);
        // The root has no parent, so nothing is marked for it.
        if (here != QLatin1String("/")) {
            const QFileInfo fi(here);
            // Example: leaving /home/u/docs marks "docs" to be selected in /home/u/.
            selectWhenShown = fi.fileName();
            selectWhenShownIn = withSlash(fi.absolutePath());
        }
    }
    if (!pidl.isNull()) {
        if (treeAgrees())
            return tree->GoToParent();
        // A folder shown without the tree: its parent by path.
        const QString p = pathOf(pidl);
        if (p.isEmpty() || p == QLatin1String("/"))
            return false;
        return q->NavigateTV(withSlash(QFileInfo(p).absolutePath()));
    }
    if (IsUncPath(url)) {
        // When the parent is only the two leading separators, the network place is shown instead
        // of a path.
        const QString parent = StripSeparator(GetFolderPart(StripSeparator(url)));
        if (parent == QLatin1String("\\\\"))
            q->NavigateTV(ItemIdList::item(ItemKind::Network, {}));
        else
            q->NavigateTV(parent);
        return false;
    }
    if (current.route == Route::Page && !current.isWebPage()) {
        q->NavigateTV(GetFolderPart(url));
        return true;
    }
    return false;
}

void BivFolderBrowser::GoUp() {
    // An archive shown in the panel takes the step first; otherwise events run afterwards so the
    // new listing paints before returning.
    if (cArchiveFolder* arc = cArchiveFolder::shownIn(d->WebBrowser1))
        return arc->goUp(); // inside an archive shown in the panel: its folder up, or out of it
    StopEx();
    d->goUp();
    letEventsRun();
}

bool BivFolderBrowser::GoToParent() {
    return d->tree->GoToParent();
}

bool BivFolderBrowser::GoToChild(QString& sName) {
    return d->tree->GoToChild(sName);
}

bool BivFolderBrowser::Private::openItem(const QString& name) {
    if (name.isEmpty() || shown != Shown::Folder)
        return false;
    const QString path = url + name;
    const std::optional<bool> folder = biv::fsprobe::isDir(path);
    if (!folder)
        return q->NavigateTV(path); // waits for the file system to answer
    if (*folder) {
        // When the tree shows this folder, it steps into the child so tree and view stay in step;
        // the view follows only if the tree reached exactly that path.
        if (!pidl.isNull() && treeAgrees()) {
            inTreeSelect = true;
            const bool ok = tree->GoToChild(name);
            inTreeSelect = false;
            if (ok && tree->SelFolder_Path() == withSlash(QDir::cleanPath(path))) {
                q->NavigateWB(tree->SelFolder_Pidl());
                return true;
            }
        }
        return q->NavigateTV(path);
    }
    if (fileAt(path)) {
        // HTML files, archives and internet shortcuts are routed so the panel shows or opens them;
        // other files go to their program.
        if (IsHtmlName(path) || panelloc::isArchiveName(path) || panelloc::isInternetShortcut(path))
            return q->NavigateTV(path);
        mmShellExe::OpenWithShell(path, false);
        return true;
    }
    return false;
}

void BivFolderBrowser::Private::openPlace(QListWidgetItem* item) {
    if (!item)
        return;
    const ItemIdList child = item->data(Qt::UserRole).value<ItemIdList>();
    if (!child.isNull())
        q->NavigateTV(child);
}

void BivFolderBrowser::GoBack() {
    StopEx();
    if (CanGoBack())
        d->goHistory(d->historyIndex - 1);
}

void BivFolderBrowser::GoForward() {
    StopEx();
    if (CanGoForward())
        d->goHistory(d->historyIndex + 1);
}

void BivFolderBrowser::Private::goHistory(int index) {
    // value() gives an empty entry for an index out of range.
    const HistoryEntry e = history.value(index);
    // historyTarget tells recordHistory to overwrite that entry rather than append, and
    // historyMove keeps the entry points from clearing it.
    historyTarget = index;
    historyMove = true;
    // The step goes back as it was kept: folders and places through the tree, pages
    // straight to the web view.
    if (!e.pidl.isNull())
        q->NavigateTV(e.pidl);
    else if (e.route == Route::Page)
        show(e);
    else
        q->NavigateWB(e.target);
    historyMove = false;
}

// Three cases: a history step overwrites its target, a location with the current entry's target
// refreshes that entry, and anything else drops the forward entries and appends. Example: A B C at
// index 1, then visiting D, leaves A B D at index 2.
void BivFolderBrowser::Private::recordHistory() {
    const HistoryEntry e = current;
    if (historyTarget >= 0 && historyTarget < history.size()) {
        historyIndex = historyTarget;
        history[historyIndex] = e;
        historyTarget = -1;
        return;
    }
    historyTarget = -1;
    if (historyIndex >= 0 && history[historyIndex].target == e.target) {
        history[historyIndex] = e;
        return;
    }
    while (history.size() > historyIndex + 1)
        history.removeLast();
    history.append(e);
    historyIndex = int(history.size()) - 1;
}

void BivFolderBrowser::GoToDriveRoot() {
    StopEx();
    if (d->shown == Shown::Folder && IsDrivePath(d->url))
        NavigateTV(withSlash(biv::driveRootOf(d->url)));
}

void BivFolderBrowser::GoToNextDrive() {
    StopEx();
    const QList<biv::DriveInfo> drives = biv::drives(true);
    if (drives.isEmpty())
        return;
    // Starts after the drive of the shown folder and wraps round; with no shown drive folder,
    // start is -1 and the search begins at drive 0.
    int start = -1;
    if (d->shown == Shown::Folder && IsDrivePath(d->url)) {
        const QString root = biv::driveRootOf(d->url);
        for (int i = 0; i < drives.size(); ++i)
            if (drives[i].mountPoint == root)
                start = i;
        // A drive path on no listed drive: start at the end, so the first loop finds nothing and
        // the second starts from drive 0.
        if (start < 0)
            start = int(drives.size());
    }
    QString target;
    for (int i = start + 1; i < drives.size() && target.isEmpty(); ++i)
        if (drives[i].ready && folderAt(drives[i].mountPoint))
            target = drives[i].mountPoint;
    for (int i = 0; i < drives.size() && target.isEmpty(); ++i)
        if (drives[i].ready && folderAt(drives[i].mountPoint))
            target = drives[i].mountPoint;
    if (target.isEmpty())
        return;
    // The last folder shown on that drive is reopened if it still exists, else its root.
    QString folder = g_driveFolders.value(target);
    if (folder.isEmpty() || !folderAt(folder))
        folder = target;
    NavigateTV(withSlash(folder));
}

void BivFolderBrowser::Refresh() {
    StopEx();
    // Places are relisted from their item list; results and an empty panel are left as they are.
    switch (d->shown) {
    case Shown::Page:
        d->web->reload(true);
        break;
    case Shown::Folder:
        d->view->refresh();
        break;
    case Shown::Places:
        if (!d->pidl.isNull())
            d->showPlaces(d->pidl);
        break;
    default:
        break;
    }
}

// Unlike Refresh, navigates again from the item list, or from url when there is none.
void BivFolderBrowser::Reload() {
    StopEx();
    if (!d->pidl.isNull())
        NavigateWB(d->pidl);
    else if (!d->url.isEmpty())
        NavigateWB(d->url);
}

void BivFolderBrowser::StopEx() {
    if (d->web && d->web->isBusy())
        d->web->stop();
}

void BivFolderBrowser::ShellNotify() {
    if (!d->pidl.isNull())
        d->tree->ShellNotify(d->pidl);
}

void BivFolderBrowser::GetColWidth() {
    if (d->shown == Shown::Folder && d->style == cFolderView::Details)
        d->view->GetColWidth();
}

void BivFolderBrowser::SetColWidth() {
    if (d->shown == Shown::Folder && d->style == cFolderView::Details)
        d->view->SetColWidth();
}

// ---------------------------------------------------------------------------
// Address box

void BivFolderBrowser::Private::addLocation() {
    // Adds the shown location to the address box once, stored with its item list so choosing it
    // later navigates by list.
    const QString text = displayText();
    if (text.isEmpty())
        return;
    int i = cmbURL->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (i < 0) {
        // Sorted, as a sorted list box keeps its entries.
        i = 0;
        // The insertion point is found by a case-insensitive compare: entries "/a" and "/c" get
        // "/b" at index 1.
        while (i < cmbURL->count() && QString::compare(cmbURL->itemText(i), text, Qt::CaseInsensitive) < 0)
            ++i;
        cmbURL->insertItem(i, text, QVariant::fromValue(pidl));
    }
    cmbURL->setCurrentIndex(i);
    cmbURL->setEditText(text);
}

void BivFolderBrowser::Private::onAddressEnter() {
    QString text = cmbURL->currentText();
    if (text.isEmpty())
        return;
    // Classified once; the value goes on from here.
    const cPanelLocation loc = panelloc::classify(text, baseFolder());
    // Folders are matched with a trailing separator, the form addLocation stored.
    if (loc.route == Route::Folder)
        text = AppendSeparator(text);
    const int i = cmbURL->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (i >= 0) {
        cmbURL->setCurrentIndex(i);
        const ItemIdList stored = cmbURL->itemData(i).value<ItemIdList>();
        // A stored item list navigates by list, so a place shown by its name reopens as that
        // place.
        if (!stored.isNull()) {
            q->NavigateTV(stored);
            return;
        }
    }
    q->NavigateTo(loc);
}

// ---------------------------------------------------------------------------
// Location menu and folder button

void BivFolderBrowser::Private::buildMenu() {
    // Rebuilds the menu from scratch: drives (with door commands for optical ones), the favourites
    // and history folders, then the system folders; each item's key is what OpenDiskView acts on.
    menu.Release();
    menu.Attach(q);
    menuIcons.clear();
    // Items refer to icons by index into menuIcons.
    menu.SetImageList([this](int i) { return menuIcons.value(i); });
    menu.SetFontName(g_panelFontName.isEmpty() ? QStringLiteral("Tahoma") : g_panelFontName);
    menu.SetFontSize(8);
    // Appends an icon and returns its index for AddItem.
    auto icon = [this](const QIcon& i) {
        menuIcons.append(i);
        return int(menuIcons.size()) - 1;
    };

    g_driveList.clear();
    for (const biv::DriveInfo& dr : biv::drives(true)) {
        g_driveList.append(dr.mountPoint);
        const int img =
            icon(mmFileIcon::GetShellIconPicture(biv::Namespace::fromPath(dr.mountPoint, false), false));
        const int item =
            menu.AddItem(QStringLiteral("&") + dr.displayName(), {}, 0, 0, img, 0, 0, dr.mountPoint);
        if (dr.type == biv::DriveInfo::Type::Optical) {
            menu.AddItem(QStringLiteral("&Explore"), {}, 0, item, -1, 0, 0, dr.mountPoint);
            // Door keys carry the command name, a NUL and the mount point, which OpenDiskView
            // splits at the NUL.
            menu.AddItem(QStringLiteral("&Open Door"), {}, 0, item, -1, 0, 0,
                         QStringLiteral("Open Door") + QChar(0) + dr.mountPoint);
            menu.AddItem(QStringLiteral("&Close Door"), {}, 0, item, -1, 0, 0,
                         QStringLiteral("Close Door") + QChar(0) + dr.mountPoint);
        }
    }
    menu.AddItem(QStringLiteral("-"), {}, 0, 0, -1, 0, 0, QStringLiteral("Bar1"));
    struct Special {
        int number;
        const char* caption;
    };
    for (const Special& s : {Special{biv::SpecialFolder::Favorites, "Favorites"},
                             Special{biv::SpecialFolder::History, "History"}}) {
        ItemIdList p = biv::Namespace::specialFolder(s.number);
        // Where the system has no favourites folder, the panel's own is used.
        if (p.isNull() && s.number == biv::SpecialFolder::Favorites)
            p = biv::Namespace::fromPath(favoritesFolder()); // the panel's own favourites
        const QString path = pathOf(p);
        if (p.isNull() || path.isEmpty() || !folderAt(path))
            continue;
        menu.AddItem(QStringLiteral("&") + QLatin1String(s.caption), {}, 0, 0,
                     icon(mmFileIcon::GetShellIconPicture(p, false)), 0, 0, biv::Namespace::hierarchyText(p));
    }
    // Recorded so menuStale can tell when the favourites change.
    menuFavorites = g_favoritesChanges;
    menuHasFavorites = folderAt(favoritesFolder());
    menu.AddItem(QStringLiteral("-"), {}, 0, 0, -1, 0, 0, QStringLiteral("Bar2"));
    const int sys = menu.AddItem(QStringLiteral("&System Folder"), {}, 0, 0,
                                 icon(mmFileIcon::GetShellIconPicture(ItemIdList::desktop(), false)), 0, 0,
                                 QStringLiteral("System Folder"));
    // The desktop, the home folder, the drives and the network, when this system has them.
    const QList<ItemIdList> systemFolders = {biv::Namespace::specialFolder(biv::SpecialFolder::Desktop),
                                             ItemIdList::item(ItemKind::Home, {}),
                                             biv::Namespace::specialFolder(biv::SpecialFolder::Drives),
                                             biv::Namespace::specialFolder(biv::SpecialFolder::Network)};
    for (const ItemIdList& p : systemFolders) {
        // Only entries the namespace reports as folders are offered.
        if (p.isNull() || !(biv::Namespace::attributes(p) & biv::ItemAttr::Folder))
            continue;
        menu.AddItem(QStringLiteral("&") + displayName(p), {}, 0, sys,
                     icon(mmFileIcon::GetShellIconPicture(p, false)), 0, 0, biv::Namespace::hierarchyText(p));
    }
    menuBuilt = true;
}

void BivFolderBrowser::OpenDiskView() {
    // The menu works this panel: it becomes the active one.
    if (QWidget* focus = QApplication::focusWidget(); isVisible() && (!focus || !isAncestorOf(focus)))
        setFocus(Qt::OtherFocusReason);
    ThisGotFocus();
    // The menu is rebuilt only when stale.
    if (d->menuStale())
        d->buildMenu();
    d->folderButton->setChecked(true);
    UpdateStatus();
    // The menu opens at the top left of the view area.
    const QPoint at = d->WebBrowser1->geometry().topLeft();
    // Lives until the function returns, so it sees the closing click while Popup runs.
    cMenuClosingClick closingClick;
    const int chosen = d->menu.Popup(at.x(), at.y());
    const QString key = d->menu.Key(chosen);
    if (key.isEmpty()) {
        d->folderButton->setChecked(false);
        // No choice: the click that closed the menu is given on.
        closingClick.passOn(window());
        return;
    }
    if (!key.isEmpty()) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        if (key.startsWith(QLatin1String("Open Door"))) {
            // The mount point follows the NUL.
            mmDriveMenu::StartDriveCommand(this, key.mid(key.indexOf(QChar(0)) + 1),
                                           mmDriveMenu::DriveCommand::OpenDoor);
        } else if (key.startsWith(QLatin1String("Close Door"))) {
            mmDriveMenu::StartDriveCommand(this, key.mid(key.indexOf(QChar(0)) + 1),
                                           mmDriveMenu::DriveCommand::CloseDoor);
        } else if (key.startsWith(QLatin1Char('/'))) {
            // A drive key opens the last folder shown on that drive when the drive can be listed.
            if (biv::Namespace::canEnumerate(biv::Namespace::fromPath(key))) {
                QString folder = g_driveFolders.value(key);
                if (folder.isEmpty() || !folderAt(folder))
                    folder = key;
                NavigateTV(withSlash(folder));
            } else {
                d->setStatus(unavailableText(key));
            }
        } else {
            // Other keys are hierarchy texts; the tree selects them without triggering navigation,
            // and the panel navigates to what the tree reached.
            d->inTreeSelect = true;
            const ItemIdList got = d->tree->SetSelFolderByHier(key);
            d->inTreeSelect = false;
            if (!got.isNull())
                NavigateWB(got);
        }
        QApplication::restoreOverrideCursor();
    }
    d->folderButton->setChecked(false);
}

void BivFolderBrowser::Private::setButtonPicture() {
    // Picks the folder button's icon from the location kind, in the order tested; an empty icon
    // keeps the previous one.
    QIcon icon;
    if (current.isWebPage())
        icon = mmFileIcon::GetShellIconPicture(QStringLiteral("page.htm"), false,
                                               mmFileIcon::kUseFileAttributes);
    else if (IsUncPath(url))
        icon = mmFileIcon::GetShellIconPicture(ItemIdList::item(ItemKind::Network, {}), false);
    else if (current.route == Route::Page) // a local file (web pages above)
        icon = mmFileIcon::GetShellIconPicture(url, false);
    else if (!pidl.isNull() && pidl.kindAt(-1) == ItemKind::Folder && biv::fsprobe::mayStall(url))
        icon = mmFileIcon::IconForName(QStringLiteral("folder")); // not asked of a file system that may hang
    else if (!pidl.isNull()) {
        // A plain folder shows its drive's picture.
        const QString name = mmFileIcon::IconNameOf(pidl);
        const ItemIdList plain =
            biv::Namespace::fromPath(g_tempFolder.isEmpty() ? QDir::tempPath() : g_tempFolder);
        // A folder whose icon name equals that of the temporary folder counts as plain, and the
        // drive's icon is shown instead.
        if (shown == Shown::Folder && IsDrivePath(url) && name == mmFileIcon::IconNameOf(plain))
            icon = mmFileIcon::GetShellIconPicture(biv::Namespace::fromPath(biv::driveRootOf(url)), false);
        else
            icon = mmFileIcon::GetShellIconPicture(pidl, false);
    }
    if (!icon.isNull())
        folderButton->setIcon(icon);
}

// ---------------------------------------------------------------------------
// Looks, focus, life

void BivFolderBrowser::SetFontColor(const QString& sFontName, const QFont& fontLarge, const QFont& fontSmall,
                                    const QColor& back, const QColor& fore) {
    d->hFont = fontLarge;
    d->hFontSmall = fontSmall;
    // Invalid colours fall back to a white background and black text.
    d->back = back.isValid() ? back : QColor(0xFF, 0xFF, 0xFF);
    d->fore = fore.isValid() ? fore : QColor(0, 0, 0);
    g_panelFontName = sFontName;
    cNameDialog::setPanelFontName(sFontName);
    d->layout();
    d->tree->SetFont(sFontName, fontLarge);
    d->menu.SetFontName(sFontName);
    QFont f = fontLarge;
    // An empty family name keeps the large font's family.
    if (!sFontName.isEmpty())
        f.setFamily(sFontName);
    d->view->SetFontColor(f, d->back, d->fore);
    d->places->setFont(f);
    QPalette pal = d->places->palette();
    pal.setColor(QPalette::Base, d->back);
    pal.setColor(QPalette::Text, d->fore);
    d->places->setPalette(pal);
}

void BivFolderBrowser::SwitchView(int nStyle) {
    // Places accept only the styles from LargeIcons to Thumbnails; pages and results ignore the
    // call.
    if (d->shown == Shown::Folder)
        d->view->SwitchView(nStyle);
    else if (d->shown == Shown::Places && nStyle >= cFolderView::LargeIcons &&
             nStyle <= cFolderView::Thumbnails)
        d->stylePlaces(nStyle);
}

void BivFolderBrowser::ThisGotFocus() {
    // The active panel's address bar stands out in the selection colour.
    QPalette pal = d->cmbURL->lineEdit()->palette();
    // The active address line takes 60 percent base and 40 percent highlight colour: white with
    // highlight (0, 0.47, 0.84) gives about (0.6, 0.79, 0.94).
    const QColor base = palette().color(QPalette::Base), mark = palette().color(QPalette::Highlight);
    pal.setColor(QPalette::Base, QColor::fromRgbF(base.redF() * 0.6f + mark.redF() * 0.4f,
                                                  base.greenF() * 0.6f + mark.greenF() * 0.4f,
                                                  base.blueF() * 0.6f + mark.blueF() * 0.4f));
    pal.setColor(QPalette::Text, palette().color(QPalette::Text));
    d->cmbURL->lineEdit()->setPalette(pal);
    d->cmbURL->setProperty("activePanel", true);
    const int i = d->cmbURL->findText(d->displayText(), Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (i >= 0 && i != d->cmbURL->currentIndex())
        d->cmbURL->setCurrentIndex(i);
    d->raiseProperty();
    // The menu is built on first activation, under a wait cursor.
    if (!d->menuBuilt) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        d->buildMenu();
        QApplication::restoreOverrideCursor();
    }
}

void BivFolderBrowser::ThisLostFocus() {
    // Inactive panels show their address on the button colour.
    QPalette pal = d->cmbURL->lineEdit()->palette();
    pal.setColor(QPalette::Base, palette().color(QPalette::Button));
    pal.setColor(QPalette::Text, palette().color(QPalette::Text));
    d->cmbURL->lineEdit()->setPalette(pal);
    d->cmbURL->setProperty("activePanel", false);
}

void BivFolderBrowser::Private::readFolderOptions() {
    // The program's folder options; the host passes single-click opening itself.
    cRegistry reg;
    reg.SetClassKey(HKEY_CURRENT_USER);
    reg.SetSectionKey(QStringLiteral("SOFTWARE\\Bivantrol\\Config"));
    reg.SetValueKey(QStringLiteral("Underline"));
    reg.SetValueType(REG_DWORD);
    reg.SetDefault(underline);
    try {
        const int u = reg.Value().toInt();
        // Only 1 to 3 are accepted; other values and read errors keep the setting.
        if (u >= 1 && u <= 3 && u != underline) {
            underline = u;
            view->setUnderline(u);
        }
    } catch (const cRegistryError&) {
    }
}

void BivFolderBrowser::Activate() {
    if (d->active || d->terminated)
        return;
    d->active = true; // the tree starts hidden; a host that showed it already keeps it shown
    d->readFolderOptions();
    d->layout();
}

void BivFolderBrowser::Terminate(bool bClearAll) {
    // Runs once; afterwards Activate does nothing and tree selections are ignored. bClearAll also
    // drops the drive state shared by all panels.
    if (d->terminated)
        return;
    d->terminated = true;
    d->stopWaiting();
    StopEx();
    if (bClearAll) {
        g_driveList.clear();
        g_driveFolders.clear();
    }
    d->subscribeFolder({});
    d->tree->Terminate();
    d->menu.Release();
    cNameDialog::closeAll();
    d->active = false;
    letEventsRun();
}

void BivFolderBrowser::SetTempDir(const QString& sTempDir) {
    const QString folder = AppendSeparator(ToShortPath(sTempDir));
    // The folder is created if needed and limited to the owner; an empty result keeps the current
    // one.
    if (folder.isEmpty())
        return;
    QDir().mkpath(folder);
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    g_tempFolder = folder;
}

// ---------------------------------------------------------------------------
// Status

void BivFolderBrowser::UpdateStatus() {
    // Folders refresh the view's status and copy it; other views report no selection, places after
    // updating their count.
    if (d->shown == Shown::Folder) {
        d->view->UpdateStatus();
        d->showFolderStatus();
    } else {
        if (d->shown == Shown::Places)
            d->placesStatus();
        emit NotifySelection(0, QString());
    }
}

void BivFolderBrowser::TimerUpdate() {
    d->view->TimerUpdate();
}

// ---------------------------------------------------------------------------
// Selection and file commands

int BivFolderBrowser::GetSelectedCount(QString& sFile) const {
    // sFile is set only when exactly one item is selected; otherwise it keeps what the caller
    // passed.
    const QStringList names = d->selectedNames();
    if (names.size() == 1)
        sFile = names.first();
    return int(names.size());
}

int BivFolderBrowser::GetSelectedFileList(QString& FileList) const {
    const QStringList names = d->selectedNames();
    // panelloc joins the names into one string, which splitNameList reads back in
    // SetSelectedFiles.
    FileList = panelloc::joinNameList(names);
    return int(names.size());
}

void BivFolderBrowser::SetSelectedFiles(const QString& sFiles) {
    if (d->shown != Shown::Folder || sFiles.isEmpty())
        return;
    // Whole names only: a name that merely contains a listed one is another item.
    const QStringList wanted = panelloc::splitNameList(sFiles);
    const QSet<QString> set(wanted.begin(), wanted.end());
    cFolderModel* m = d->view->model();
    QItemSelection sel;
    for (int r = 0; r < m->rowCount(); ++r)
        if (set.contains(m->nameAt(r)))
            sel.select(m->index(r, 0), m->index(r, cFolderModel::ColumnCount - 1));
    if (!sel.isEmpty())
        d->view->currentView()->selectionModel()->select(sel, QItemSelectionModel::Select);
}

void BivFolderBrowser::InvertSelection() {
    if (d->shown != Shown::Folder)
        return;
    d->view->InvertSelection();
    letEventsRun();
}

void BivFolderBrowser::FileOperation(int& Index, const QString& TargetDir) {
    // Index picks the command: 0 rename, 1 open, 2 edit, 3 copy, 4 move, 5 new folder, 6
    // properties.
    if (cArchiveFolder* arc = cArchiveFolder::shownIn(d->WebBrowser1)) {
        if (Index == 3) // Copy: the chosen entries are extracted into the target by a job
            arc->copyOut(arc->selectedEntries(), TargetDir);
        return;
    }
    const QStringList names = d->selectedNames();
    // New folder needs no selection but is not offered in results; every other command needs a
    // selection.
    if ((Index != 5 && names.isEmpty()) || (Index == 5 && d->shown == Shown::Results))
        return;
    const QString folder = d->folderPath();
    // The process's current folder follows the folder acted in.
    if (!folder.isEmpty())
        changeFolder(folder);
    switch (Index) {
    case 0:
        d->renameItem(names.first());
        break;
    case 1: {
        const QString path = folder + names.first();
        if (folderAt(path))
            NavigateTV(path);
        else if (!folder.isEmpty())
            mmShellExe::OpenWithShell(path, false);
        break;
    }
    case 2:
        if (!folder.isEmpty())
            mmShellExe::EditFile(folder + names.first());
        break;
    case 3:
        mmFileOper::ConfirmCopyItems(this, folder, TargetDir, names);
        break;
    case 4:
        mmFileOper::ConfirmMoveItems(this, folder, TargetDir, names);
        break;
    case 5: {
        const QString name = d->newFolder();
        if (!name.isEmpty()) {
            Refresh();
            letEventsRun();
            // The new folder alone: a following Delete takes nothing else.
            d->selectWhenListed(d->folderPath(), name);
        }
        break;
    }
    case 6:
        if (!folder.isEmpty())
            mmShellExe::ShowProperties(this, folder + names.first());
        break;
    default:
        break;
    }
    // The tree is told about the shown location after each command.
    ShellNotify();
}

void BivFolderBrowser::Private::renameItem(const QString& name) {
    // After a rename in the dialog, the listing is refreshed and the new name selected once it
    // appears.
    if (shown != Shown::Folder || name.isEmpty() || !folderAt(url))
        return;
    fRename dlg(q);
    const QString newName = mmFileOper::RenameWithDialog(q, &dlg, url + name);
    if (newName.isEmpty())
        return;
    biv::ChangeNotifier::instance().flush();
    q->Refresh();
    selectWhenListed(url, newName);
}

QString BivFolderBrowser::Private::newFolder() {
    const QString folder = AppendSeparator(folderPath());
    if (folder.isEmpty() || !folderAt(folder))
        return {};
    fNewFolder dlg(q);
    const QString name = mmFileOper::NewFolderWithDialog(folder, &dlg);
    // The new name is returned only when that folder exists afterwards.
    if (name.isEmpty() || !folderAt(folder + name))
        return {};
    biv::ChangeNotifier::instance().flush();
    return name;
}

void BivFolderBrowser::Private::contextMenu(const QPoint& globalPos) {
    if (shown != Shown::Folder)
        return;
    q->ThisGotFocus();
    const QStringList names = view->selectedNames();
    // Captured by value in the actions below.
    const QString folder = url;
    QMenu m(q);
    m.setObjectName(QStringLiteral("panelMenu"));
    if (!g_panelFontName.isEmpty()) {
        QFont f = m.font();
        f.setFamily(g_panelFontName);
        m.setFont(f);
    }
    auto add = [&](const QString& text, const char* name, auto fn) {
        QAction* a = m.addAction(text);
        a->setObjectName(QLatin1String(name));
        QObject::connect(a, &QAction::triggered, q, fn);
        return a;
    };
    if (!names.isEmpty()) {
        add(QStringLiteral("&Open"), "mnuOpen", [this, names] { openItem(names.first()); });
        if (names.size() == 1 && fileAt(folder + names.first()))
            add(QStringLiteral("&Edit"), "mnuEdit",
                [folder, names] { mmShellExe::EditFile(folder + names.first()); });
        m.addSeparator();
        add(QStringLiteral("Cu&t"), "mnuCut", [this] { copyToClipboard(true); });
        add(QStringLiteral("&Copy"), "mnuCopy", [this] { copyToClipboard(false); });
    }
    QStringList clip;
    QAction* paste = add(QStringLiteral("&Paste"), "mnuPaste", [this] { pasteHere(); });
    // Paste is enabled only when the clipboard holds files.
    paste->setEnabled(mmClipFileCopy::GetFilesFromClipboard(clip) > 0);
    m.addSeparator();
    if (!names.isEmpty()) {
        add(QStringLiteral("&Delete"), "mnuDelete", [this] { deleteSelection(); });
        if (names.size() == 1)
            add(QStringLiteral("&Rename..."), "mnuRename", [this, names] { renameItem(names.first()); });
        m.addSeparator();
    }
    add(QStringLiteral("&New Folder..."), "mnuNewFolder", [this] {
        // New folder runs through FileOperation with command 5, so it is selected afterwards as
        // from the host.
        int index = 5;
        q->FileOperation(index);
    });
    add(QStringLiteral("Open &Terminal Here"), "mnuTerminal", [folder] { mmShellExe::OpenTerminal(folder); });
    add(QStringLiteral("&Refresh"), "mnuRefresh", [this] { q->Refresh(); });
    m.addSeparator();
    add(QStringLiteral("P&roperties"), "mnuProperties", [this, folder, names] {
        mmShellExe::ShowProperties(q, names.isEmpty() ? folder : folder + names.first());
    });
    m.exec(globalPos);
}

// ---------------------------------------------------------------------------
// Favourites, printing and saving pages

void BivFolderBrowser::AddFavoriteEx() {
    // Saves the shown location as an internet shortcut file in the favourites folder; slashes in
    // the proposed name become underscores.
    const QString folder = favoritesFolder();
    if (!QDir().mkpath(folder))
        return;
    QString proposed = d->locName.isEmpty() ? GetNamePart(StripSeparator(d->url)) : d->locName;
    proposed.replace(QLatin1Char('/'), QLatin1Char('_'));
    QFileDialog dlg(this, QStringLiteral("Add Favorite"), folder);
    dlg.setObjectName(QStringLiteral("fAddFavorite"));
    dlg.setOption(QFileDialog::DontUseNativeDialog);
    dlg.setAcceptMode(QFileDialog::AcceptSave);
    dlg.setNameFilter(QStringLiteral("Internet shortcuts (*.url)"));
    dlg.setDefaultSuffix(QStringLiteral("url"));
    dlg.selectFile(proposed + QStringLiteral(".url"));
    if (dlg.exec() == QDialog::Accepted && !dlg.selectedFiles().isEmpty())
        WriteTextFile(dlg.selectedFiles().first(),
                      QStringLiteral("[InternetShortcut]\r\nURL=") + d->url + "\r\n");
    // Other panels compare this counter in menuStale and rebuild their menus.
    ++g_favoritesChanges;
    letEventsRun();
}

void BivFolderBrowser::OrgFavoriteEx() {
    // Our own dialog: the desktop may have no program for folders, and the panel stays where it is.
    const QString folder = favoritesFolder();
    if (QDir().mkpath(folder)) {
        fOrgFavorite dlg(folder, this);
        dlg.exec();
        ++g_favoritesChanges;
    }
    letEventsRun();
}

void BivFolderBrowser::PrintEx() {
    // Pages print through the web view; the printer is deleted in the callback, or at once when
    // cancelled. A folder is written as a text listing and opened in the editor.
    if (d->shown == Shown::Page && d->web) {
        auto* printer = new QPrinter(QPrinter::HighResolution);
        QPrintDialog dlg(printer, this);
        dlg.setObjectName(QStringLiteral("fPrint"));
        if (dlg.exec() == QDialog::Accepted)
            d->web->print(printer, [printer](bool) { delete printer; });
        else
            delete printer;
    } else if (d->shown == Shown::Folder && folderAt(d->url)) {
        // A listing the user prints from the text editor; each listing replaces the last.
        const QString temp = privateTempFolder();
        const QString listing = temp + QStringLiteral("BivFldBR21.txt");
        if (!temp.isEmpty() && WriteTextFile(listing, panelloc::folderListing(d->url)))
            mmShellExe::EditFile(listing);
    }
    letEventsRun();
}

void BivFolderBrowser::SaveAs() {
    // Only web pages are saved, under their title with slashes replaced, with the download folder
    // proposed.
    if (d->shown != Shown::Page || !d->web || !d->current.isWebPage())
        return;
    QString name = d->title.isEmpty() ? QStringLiteral("page") : d->title;
    name.replace(QLatin1Char('/'), QLatin1Char('_'));
    QFileDialog dlg(this, QStringLiteral("Save As"),
                    QStandardPaths::writableLocation(QStandardPaths::DownloadLocation));
    dlg.setObjectName(QStringLiteral("fSaveAs"));
    dlg.setOption(QFileDialog::DontUseNativeDialog);
    dlg.setAcceptMode(QFileDialog::AcceptSave);
    dlg.setDefaultSuffix(QStringLiteral("html"));
    dlg.selectFile(name + QStringLiteral(".html"));
    if (dlg.exec() == QDialog::Accepted && !dlg.selectedFiles().isEmpty())
        d->web->save(dlg.selectedFiles().first());
    letEventsRun();
}
