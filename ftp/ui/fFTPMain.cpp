/*
 * Shows one remote site in a window: a file list (LV1 for details, or LVIcons for the icon and
 * list styles, sharing LV1's model and selection), a folder tree (TV1), a log pane and a status
 * bar, all driven by the cRemoteSession that newSession makes from the settings. The session talks
 * back through signals: folderOpened fills the tree and the list from its Listing, listingDropped
 * forgets listed subtrees, and logLine feeds the log; the window answers the session's questions
 * through the asking methods, set with SetUi(this). User commands go through the FTP menu's
 * actions, and each one first checks that the session is not busy. Downloads, uploads, deletes and
 * mirrors go through runTransfer, which registers a job, holds the log back while files move and
 * puts the outcome in the status bar. Drags out of the list, clipboard copies and opened files are
 * first downloaded into folders under FTPTempDir, and each such folder is removed once nothing
 * refers to it any more.
 */
#include "fFTPMain.h"

#include "fFTPProgress.h"
#include "fFTPQuick.h"
#include "fFTPSites.h"
#include "icons/mmFileIcon.h"
#include "icons/mmFormStyle.h"
#include "images/BivVbIml.h"
#include "jobs/Job.h"
#include "jobs/JobRegistry.h"
#include "mSiteFile.h"
#include "shell/mmClipFileCopy.h"
#include "shell/mmShellDef.h"
#include "shell/mmShellExe.h"
#include "ui/BivMsgBox.h"

#include <QActionGroup>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHeaderView>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QSet>
#include <QSplitter>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QToolBar>
#include <QTreeWidget>
#include <QUrl>
#include <QVBoxLayout>
#include <utility>

namespace {
// On TV1 items: the key every folder node is found by; the root node has "/".
constexpr int KeyRole = Qt::UserRole + 1;    // tree: the folder path ending in "/"
// On TV1 items: false until syncChildren has put the folder's subfolders under the node.
constexpr int ListedRole = Qt::UserRole + 2; // tree: the folder's subfolders are in the tree
// The same number as KeyRole, and FolderRole the same as ListedRole: they never meet, as these
// roles are set on LV1 items only.
constexpr int IndexRole = Qt::UserRole + 1;  // list: the entry's index in the folder's listing
// On LV1 items: true for folders, so that a sort in any column keeps folders together.
constexpr int FolderRole = Qt::UserRole + 2;
// On LV1 items: the size as a number; -1 for folders.
constexpr int BytesRole = Qt::UserRole + 3;

// Folders first (ascending), sizes as numbers, everything else as text.
class cListItem : public QTreeWidgetItem {
public:
    using QTreeWidgetItem::QTreeWidgetItem;
    // When just one of the two is a folder, the folder is the lesser, so folders lead an ascending
    // sort and trail a descending one. Otherwise column 1 compares BytesRole numbers, so 900 comes
    // before 1200, where a text comparison would order them the other way; every other column
    // compares text without case.
    bool operator<(const QTreeWidgetItem& other) const override {
        // An item not yet in a tree compares by its name.
        const int c = treeWidget() ? treeWidget()->sortColumn() : 0;
        const bool a = data(0, FolderRole).toBool(), b = other.data(0, FolderRole).toBool();
        if (a != b)
            return a;
        if (c == 1)
            return data(0, BytesRole).toLongLong() < other.data(0, BytesRole).toLongLong();
        return text(c).compare(other.text(c), Qt::CaseInsensitive) < 0;
    }
};

// The parent of a folder path ending in "/": after StripSlash, for "/a/b" the last slash is at 2
// and the result is "/a/"; for "/a" it is at 0 and, like a name with no slash, gives "/".
QString parentFolder(const QString& folder) {
    QString f = StripSlash(folder);
    const int slash = f.lastIndexOf(u'/');
    if (slash <= 0)
        return QStringLiteral("/");
    return f.left(slash + 1);
}
} // namespace

// Builds all the widgets first and makes the session last, so that nothing the session's signals
// reach is missing.
fFTPMain::fFTPMain(FTPSettings& settings, QWidget* parent) : QWidget(parent, Qt::Window), m_s(settings) {
    setObjectName(QStringLiteral("fFTPMain"));
    setWindowTitle(QStringLiteral("BivFTP"));
    resize(760, 560);

    tBar1 = new QToolBar(this);
    tBar1->setObjectName(QStringLiteral("tBar1"));
    // Each tool action's object name is its image key, which is how findChild and the tests reach
    // it.
    auto tool = [this](QToolBar* bar, const char* key, const char* tip) {
        QAction* a = bar->addAction(BivVbIml::ImageForKey(QLatin1String(key)), QLatin1String(tip));
        a->setObjectName(QLatin1String(key));
        a->setToolTip(QLatin1String(tip));
        return a;
    };
    actQuickConnect = tool(tBar1, "QuickConnect", "Quick Connect to FTP...");
    actConnect = tool(tBar1, "Connect", "Connect to FTP by Site Manager...");
    actDisconnect = tool(tBar1, "Disconnect", "Disconnect");
    actGoUp = tool(tBar1, "GoUp", "Go Upward");

    cmbURL = new QComboBox(this);
    cmbURL->setObjectName(QStringLiteral("cmbURL"));
    cmbURL->setEditable(true);
    // Addresses enter the list only through AddToAddressHistory, in sorted order, never from the
    // user's typing.
    cmbURL->setInsertPolicy(QComboBox::NoInsert);
    cmbURL->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);

    LV1 = new QTreeWidget(this);
    LV1->setObjectName(QStringLiteral("LV1"));
    LV1->setRootIsDecorated(false);
    LV1->setSelectionMode(QAbstractItemView::ExtendedSelection);
    LV1->setContextMenuPolicy(Qt::CustomContextMenu);
    LV1->setHeaderLabels({QStringLiteral("Name"), QStringLiteral("Size (Bytes)"), QStringLiteral("Type"),
                          QStringLiteral("Modified"), QStringLiteral("Attributes")});
    LV1->headerItem()->setTextAlignment(1, Qt::AlignRight | Qt::AlignVCenter);
    LV1->headerItem()->setTextAlignment(3, Qt::AlignHCenter | Qt::AlignVCenter);
    {
        // Each column is as wide as its header text times its factor, plus 12: a header 40 pixels
        // wide with factor 4 gives 172.
        const QFontMetrics fm(LV1->font());
        const double factors[] = {4, 1.7, 5, 3, 2};
        for (int c = 0; c < 5; ++c)
            LV1->setColumnWidth(c, int(fm.horizontalAdvance(LV1->headerItem()->text(c)) * factors[c]) + 12);
    }
    LV1->setSortingEnabled(true);
    LV1->sortByColumn(0, Qt::AscendingOrder);
    // Key presses reach the list itself and mouse and drag events its viewport, so the filter sits
    // on both; eventFilter tells them apart.
    LV1->installEventFilter(this);
    LV1->viewport()->installEventFilter(this);
    LV1->setAcceptDrops(true);

    TV1 = new QTreeWidget(this);
    TV1->setObjectName(QStringLiteral("TV1"));
    TV1->setHeaderHidden(true);
    rtbStatus = new QTextEdit(this);
    rtbStatus->setObjectName(QStringLiteral("rtbStatus"));
    rtbStatus->setReadOnly(true);
    rtbStatus->setAcceptRichText(false);

    m_lower = new QSplitter(Qt::Horizontal, this);
    m_lower->addWidget(TV1);
    m_lower->addWidget(rtbStatus);
    m_lower->setStretchFactor(0, 2);
    m_lower->setStretchFactor(1, 3);
    m_split = new QSplitter(Qt::Vertical, this);
    m_split->setObjectName(QStringLiteral("InVisLine"));
    // The icon and list styles show the same items through a second view on the list's
    // model, sharing its selection.
    LVIcons = new QListView(this);
    LVIcons->setObjectName(QStringLiteral("LVIcons"));
    // With the model and the selection model shared, a row of LVIcons is the top-level item of LV1
    // with the same number, and LV1's selected items are also those chosen in the icon view.
    LVIcons->setModel(LV1->model());
    LVIcons->setSelectionModel(LV1->selectionModel());
    LVIcons->setSelectionMode(QAbstractItemView::ExtendedSelection);
    LVIcons->setContextMenuPolicy(Qt::CustomContextMenu);
    LVIcons->setResizeMode(QListView::Adjust);
    LVIcons->setMovement(QListView::Static);
    LVIcons->installEventFilter(this);
    LVIcons->viewport()->installEventFilter(this);
    LVIcons->setAcceptDrops(true);
    // Page 0 holds the details list and page 1 the icon view; SetViewStyle switches between them.
    m_listStack = new QStackedWidget(this);
    m_listStack->addWidget(LV1);
    m_listStack->addWidget(LVIcons);
    m_split->addWidget(m_listStack);
    m_split->addWidget(m_lower);
    m_split->setSizes({50, 50});

    tBar2 = new QToolBar(this);
    tBar2->setObjectName(QStringLiteral("tBar2"));
    actTree = tool(tBar2, "Tree", "Tree");
    actTree->setCheckable(true);
    actTree->setChecked(true);
    lblStatus1 = new QLabel(this);
    // The tests read this label by its name; plain text keeps server messages from being read as
    // markup.
    lblStatus1->setObjectName(QStringLiteral("sBar1Panel1"));
    lblStatus1->setTextFormat(Qt::PlainText);
    lblStatus2 = new QLabel(this);
    lblStatus2->setObjectName(QStringLiteral("sBar1Panel2"));
    lblStatus2->setTextFormat(Qt::PlainText);
    auto* sBar1 = new QStatusBar(this);
    sBar1->setObjectName(QStringLiteral("sBar1"));
    sBar1->setSizeGripEnabled(false);
    sBar1->addWidget(lblStatus1, 1);
    sBar1->addPermanentWidget(lblStatus2);

    auto* top = new QHBoxLayout;
    top->setContentsMargins(2, 2, 2, 0);
    top->addWidget(tBar1);
    top->addWidget(cmbURL, 1);
    auto* bottom = new QHBoxLayout;
    bottom->setContentsMargins(2, 0, 2, 0);
    bottom->addWidget(tBar2);
    bottom->addWidget(sBar1, 1);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    layout->addLayout(top);
    layout->addWidget(m_split, 1);
    layout->addLayout(bottom);

    // An empty font name keeps the application's font.
    if (!m_s.HostFontName.isEmpty()) {
        QFont f = font();
        f.setFamily(m_s.HostFontName);
        setFont(f);
    }

    // A tool window: it stays with this window. Its Cancel also sets m_cancelRequested, which the
    // timer below keeps acting on.
    m_progress = new fFTPProgress(this);
    m_progress->setWindowFlag(Qt::Tool);
    connect(m_progress, &fFTPProgress::cancelRequested, this, [this] {
        m_cancelRequested = true;
        if (m_session)
            m_session->CancelTransfer();
    });
    // Started by onLogLine while the log is held; one pass of flushLog shows all lines gathered in
    // the 150 ms.
    m_logTimer.setInterval(150);
    m_logTimer.setSingleShot(true);
    connect(&m_logTimer, &QTimer::timeout, this, &fFTPMain::flushLog);
    // A cancel that came between two files ends the next one as soon as it starts.
    tmrUpDown.setInterval(200);
    // Runs only between runTransfer's start and its end; with no cancel asked for, a tick does
    // nothing.
    connect(&tmrUpDown, &QTimer::timeout, this, [this] {
        if (m_cancelRequested && m_session)
            m_session->CancelTransfer();
    });

    // The upload question comes once the drop has completed.
    tmrOLE.setInterval(200);
    // askUploadDropped runs 200 ms later, after the drop event or the paste has been handled.
    tmrOLE.setSingleShot(true);
    connect(&tmrOLE, &QTimer::timeout, this, &fFTPMain::askUploadDropped);

    // The menu must exist before the next connects, which use mnuFTPCommand[9].
    buildMenu();
    connect(actQuickConnect, &QAction::triggered, this, [this] { FTP_Connect(true); });
    connect(actConnect, &QAction::triggered, this, [this] { FTP_Connect(false); });
    // The tool button goes through the menu's Disconnect, so both take its path for a busy
    // session.
    connect(actDisconnect, &QAction::triggered, this, [this] { mnuFTPCommand[9]->trigger(); });
    connect(actGoUp, &QAction::triggered, this, &fFTPMain::GoUpFolder);
    // Hides or shows the lower half, tree and log together.
    connect(actTree, &QAction::toggled, this, [this](bool on) { m_lower->setVisible(on); });
    connect(cmbURL->lineEdit(), &QLineEdit::returnPressed, this, &fFTPMain::addressEntered);
    // A double click on empty space never gets here: eventFilter turns it into going up.
    connect(LV1, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item) { openItem(item); });
    connect(LV1, &QTreeWidget::itemClicked, this, [this] {
        UpdateCommands();
        showSelectedCount();
    });
    // The labels hold upper case, hence " ARE SELECTED.": once nothing is selected, a count such
    // as "3 files and folders are selected." gives way to the number of items in the list.
    connect(LV1, &QTreeWidget::itemSelectionChanged, this, [this] {
        UpdateCommands();
        // The count of selected items does not outlive the selection.
        if (LV1->selectedItems().isEmpty() && lblStatus1->text().endsWith(QLatin1String(" ARE SELECTED.")))
            ShowStatus(QString::number(LV1->topLevelItemCount()) + QStringLiteral(" files or folders"));
    });
    // Both views show the same menu, opened where the right click was, in screen coordinates.
    for (QAbstractItemView* view :
         {static_cast<QAbstractItemView*>(LV1), static_cast<QAbstractItemView*>(LVIcons)})
        connect(view, &QWidget::customContextMenuRequested, this, [this, view](const QPoint& p) {
            // While the session works the menu still opens: Abort and Disconnect stay usable.
            UpdateCommands();
            mnuFTP->popup(view->viewport()->mapToGlobal(p));
        });
    connect(LVIcons, &QListView::clicked, this, [this] {
        UpdateCommands();
        showSelectedCount();
    });
    // Every node, the root with "/" included, has a key, so a click opens its folder.
    connect(TV1, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* node) {
        if (!node->data(0, KeyRole).toString().isEmpty())
            GoToFolder(node->data(0, KeyRole).toString());
        UpdateCommands();
    });
    // Expansions made by the window while it fills the tree are skipped; the user's own expansion
    // lists the folder's subfolders.
    connect(TV1, &QTreeWidget::itemExpanded, this, [this](QTreeWidgetItem* node) {
        if (!m_filling)
            expandNode(node);
    });
    // Folding a folder above the current one makes it current.
    connect(TV1, &QTreeWidget::itemCollapsed, this, [this](QTreeWidgetItem* node) {
        // For current folder "/a/b/", folding "/a/" opens "/a/"; folding "/a/b/" itself, or a
        // folder beside it, changes nothing.
        const QString key = node->data(0, KeyRole).toString();
        const QString cur = m_session ? m_session->CurrentFolder() : QString();
        if (m_filling || key.isEmpty() || key == cur || !cur.startsWith(key))
            return;
        // m_expandOnOpen is cleared only around this GoToFolder call; onFolderOpened sets the
        // node's expansion from it.
        m_expandOnOpen = false;
        GoToFolder(key);
        m_expandOnOpen = true;
    });
    // The file list keeps between 10 and 90 per cent of the height it shares with the tree.
    connect(m_split, &QSplitter::splitterMoved, this, [this] {
        // For a total of 500 pixels and the list dragged to 30, qBound(50, 30, 450) gives 50 and
        // the sizes become 50 and 450. With the lower half hidden, the list may take any height.
        const QList<int> sizes = m_split->sizes();
        const int total = sizes.value(0) + sizes.value(1);
        if (total <= 0 || !m_lower->isVisible())
            return;
        const int list = qBound(total / 10, sizes.value(0), total * 9 / 10);
        if (list != sizes.value(0))
            m_split->setSizes({list, total - list});
    });

    // Lets the folder of a clipboard copy go once the clipboard no longer names it.
    connect(QApplication::clipboard(), &QClipboard::dataChanged, this, &fFTPMain::clipboardChanged);

    newSession();
    UpdateCommands();
}

// Closing the session ends every wait still on the stack.
fFTPMain::~fFTPMain() {
    if (m_session)
        m_session->Close();
}

// The old session's signals to this window are cut before its deferred deletion, so nothing it
// still sends reaches the views of the new one. The new session is made from the current settings
// and has the window as its parent.
void fFTPMain::newSession() {
    if (m_session) {
        m_session->disconnect(this);
        m_session->deleteLater();
    }
    m_session = NewRemoteSession(m_s, this);
    // The session's questions (yes or no, text, secret, server key, messages) are asked through
    // this window's methods.
    m_session->SetUi(this);
    cRemoteSession* s = m_session;
    connect(s, &cRemoteSession::logLine, this, &fFTPMain::onLogLine);
    connect(s, &cRemoteSession::logCleared, this, &fFTPMain::clearLog);
    connect(s, &cRemoteSession::statusChanged, this, &fFTPMain::ShowStatus);
    connect(s, &cRemoteSession::sessionReset, this, &fFTPMain::onSessionReset);
    connect(s, &cRemoteSession::folderOpened, this, &fFTPMain::onFolderOpened);
    connect(s, &cRemoteSession::listingDropped, this, &fFTPMain::onListingDropped);
    // A certificate the user trusted is kept with the saved site it was met on.
    connect(s, &cRemoteSession::certificateTrusted, this, [this](const QString& fingerprint) {
        // A session started from quick connect has no site key, and its trusted certificate is not
        // stored.
        if (!m_s.FTPSiteKey.isEmpty())
            StoreSiteFingerprint(SiteFilePath(), m_s.FTPSiteKey, fingerprint);
    });
    connect(s, &cRemoteSession::connectedChanged, this, [this] { UpdateCommands(); });
    // Progress goes straight to the progress window, without passing through the window.
    connect(s, &cRemoteSession::fileProgress, m_progress, &fFTPProgress::SetPrg1);
    connect(s, &cRemoteSession::totalProgress, m_progress, &fFTPProgress::SetPrg2);
    connect(s, &cRemoteSession::transferLabels, m_progress, &fFTPProgress::SetLabels);
}

// The position in texts is the command's index in mnuFTPCommand: 0 make dir, 1 rename, 2 delete, 4
// abort, 5 refresh, 7 connect, 8 quick connect, 9 disconnect, 11 passive mode. The separators keep
// slots 3, 6 and 10, so that the indexes used elsewhere stay in step; the loop count must match
// the array.
void fFTPMain::buildMenu() {
    mnuFTP = new QMenu(QStringLiteral("&FTP"), this);
    mnuFTP->setObjectName(QStringLiteral("mnuFTP"));
    const char* texts[] = {"&Make Dir...",
                           "&Rename...",
                           "&Delete...",
                           "-",
                           "&Abort",
                           "Re&fresh",
                           "-",
                           "&Connect...",
                           "&Quick Connect...",
                           "&Disconnect",
                           "-",
                           "&Switch Passive Mode"};
    for (int i = 0; i < 12; ++i) {
        QAction* a = QLatin1String(texts[i]) == QLatin1String("-")
                         ? mnuFTP->addSeparator()
                         : mnuFTP->addAction(QLatin1String(texts[i]));
        // Object names follow the index, such as mnuFTPCommand(9).
        a->setObjectName(QStringLiteral("mnuFTPCommand(%1)").arg(i));
        mnuFTPCommand << a;
    }
    mnuFTPCommand[0]->setShortcut(QKeySequence(QStringLiteral("Ctrl+M")));
    mnuFTPCommand[1]->setShortcut(QKeySequence(QStringLiteral("Ctrl+R")));
    // Delete in the list is also caught by eventFilter, which triggers this action only when it is
    // enabled.
    mnuFTPCommand[2]->setShortcut(QKeySequence(Qt::Key_Delete));
    mnuFTP->addSeparator();
    mnuDownload = mnuFTP->addAction(QStringLiteral("Do&wnload To..."));
    mnuDownload->setObjectName(QStringLiteral("mnuDownload"));
    mnuUpload = mnuFTP->addAction(QStringLiteral("&Upload Files..."));
    mnuUpload->setObjectName(QStringLiteral("mnuUpload"));
    mnuUploadFolder = mnuFTP->addAction(QStringLiteral("Upload F&older..."));
    mnuUploadFolder->setObjectName(QStringLiteral("mnuUploadFolder"));
    // Mirrors of the current folder (only missing or newer files) and the server's character set.
    {
        QAction* mirror = mnuFTP->addAction(QStringLiteral("Mirror Folder &To..."));
        mirror->setObjectName(QStringLiteral("mnuMirror"));
        QAction* reverse = mnuFTP->addAction(QStringLiteral("Reverse Mirror from &Local Folder..."));
        reverse->setObjectName(QStringLiteral("mnuReverseMirror"));
        QMenu* sets = mnuFTP->addMenu(QStringLiteral("C&haracter Set"));
        sets->setObjectName(QStringLiteral("mnuCharset"));
        auto* group = new QActionGroup(sets);
        for (const QString& name : CharsetNames()) {
            QAction* a = sets->addAction(name);
            a->setCheckable(true);
            group->addAction(a);
            // Nothing is stored or listed again when the session is busy or SetCharset refuses the
            // name.
            connect(a, &QAction::triggered, this, [this, a] {
                if (!m_session || m_session->IsSessionBusy() || !m_session->SetCharset(a->text()))
                    return;
                // Kept with the saved site the window is connected to.
                if (!m_s.FTPSiteKey.isEmpty())
                    StoreSiteCharset(SiteFilePath(), m_s.FTPSiteKey, m_s.FTPCharset);
                if (m_session->LoggedOn())
                    m_session->RefreshFolder();
                ShowStatus(QStringLiteral("Done"));
            });
        }
        // Worked out anew at each opening, since what the menu may offer depends on the session of
        // the moment; with no session the character sets stay visible but disabled.
        connect(mnuFTP, &QMenu::aboutToShow, this, [this, mirror, reverse, sets] {
            const bool ready = m_session && m_session->LoggedOn() && !m_session->IsSessionBusy();
            const bool mirrors = m_session && m_session->CanMirror();
            mirror->setVisible(mirrors);
            reverse->setVisible(mirrors);
            mirror->setEnabled(ready && mirrors);
            reverse->setEnabled(ready && mirrors);
            sets->menuAction()->setVisible(!m_session || m_session->CanChooseCharset());
            sets->setEnabled(m_session && !m_session->IsSessionBusy());
            for (QAction* a : sets->actions())
                a->setChecked(m_session && a->text() == m_session->Charset());
        });
        // up is true for the reverse mirror: the chosen local folder is sent into the current
        // remote folder; otherwise the remote folder is copied into it.
        const auto runMirror = [this](bool up) {
            if (!m_session || m_session->IsSessionBusy() || !m_session->LoggedOn() || !m_session->CanMirror())
                return;
            const QString remote = m_session->CurrentFolder();
            const QString local = pickFolder(up ? QStringLiteral("Reverse mirror into %1 from folder").arg(remote)
                                                : QStringLiteral("Mirror %1 into folder").arg(remote),
                                             QStringLiteral("dlgMirror"));
            // The folder dialog runs its own event loop, so the session is checked again after it.
            if (local.isEmpty() || !m_session)
                return;
            bool ok = false;
            // The operation runs within this call, so the lambda may hold local and remote by
            // reference.
            runTransfer(
                up ? QStringLiteral("Uploading...") : QStringLiteral("Downloading..."),
                [&]() -> bool {
                    return up ? m_session->MirrorUp(local, remote) : m_session->MirrorDown(remote, local);
                },
                &ok);
            if (m_session)
                ShowStatus(m_session->Status());
        };
        connect(mirror, &QAction::triggered, this, [runMirror] { runMirror(false); });
        connect(reverse, &QAction::triggered, this, [runMirror] { runMirror(true); });
    }
    mnuFTP->addSeparator();
    QMenu* mnuView = mnuFTP->addMenu(QStringLiteral("&View"));
    mnuView->setObjectName(QStringLiteral("mnuView"));
    // One style at a time; Details, style 3, is checked at the start, matching the list shown
    // first.
    auto* styles = new QActionGroup(this);
    const char* styleTexts[] = {"L&arge Icons", "&Small Icons", "&List", "&Details"};
    for (int i = 0; i < 4; ++i) {
        QAction* a = mnuView->addAction(QLatin1String(styleTexts[i]));
        a->setObjectName(QStringLiteral("mnuViewStyle(%1)").arg(i));
        a->setCheckable(true);
        a->setChecked(i == 3);
        styles->addAction(a);
        connect(a, &QAction::triggered, this, [this, i] { SetViewStyle(i); });
    }
    mnuFTP->addSeparator();
    mnuSelectAll = mnuFTP->addAction(QStringLiteral("Select &All"));
    mnuSelectAll->setObjectName(QStringLiteral("mnuEditSelect(0)"));
    mnuSelectAll->setShortcut(QKeySequence(QStringLiteral("Ctrl+A")));
    mnuInvert = mnuFTP->addAction(QStringLiteral("&Invert Selection"));
    mnuInvert->setObjectName(QStringLiteral("mnuEditSelect(1)"));
    mnuInvert->setShortcut(QKeySequence(QStringLiteral("Ctrl+I")));
    mnuFTP->addSeparator();
    mnuExit = mnuFTP->addAction(QStringLiteral("E&xit"));
    mnuExit->setObjectName(QStringLiteral("mnuEditExit"));

    // Every folder command first drops a data connection left open and ends with "Done".
    auto command = [this](int i, std::function<void()> fn) {
        connect(mnuFTPCommand[i], &QAction::triggered, this, [this, fn] {
            if (!m_session || m_session->IsSessionBusy())
                return;
            CloseWinsock2();
            fn();
            ShowStatus(QStringLiteral("Done"));
        });
    };
    command(0, [this] { m_session->MakeDir(); });
    command(1, [this] { renamePressed(); });
    // Not through command(): DeleteSelection shows its own status (Done when refused, the summary
    // after the walk), which a trailing "Done" would overwrite.
    connect(mnuFTPCommand[2], &QAction::triggered, this, [this] {
        if (m_session && !m_session->IsSessionBusy())
            DeleteSelection();
    });
    // Abort works while the session is busy: it ends the command and the operation under way.
    connect(mnuFTPCommand[4], &QAction::triggered, this, [this] {
        // While busy, m_cancelRequested makes tmrUpDown repeat the cancel for each file that
        // starts; the operation shows its own end, so there is no "Done" here.
        if (!m_session)
            return;
        if (m_session->IsSessionBusy()) {
            m_cancelRequested = true;
            m_session->Abort();
            return;
        }
        CloseWinsock2();
        m_session->Abort();
        ShowStatus(QStringLiteral("Done"));
    });
    command(5, [this] { RefreshFolder(); });
    command(7, [this] { FTP_Connect(false); });
    command(8, [this] { FTP_Connect(true); });
    // Disconnect while busy ends the operation first and disconnects once it has unwound.
    connect(mnuFTPCommand[9], &QAction::triggered, this, [this] {
        // The disconnect waits for the operation to unwind: the zero timer and the end of
        // runTransfer both call disconnectWhenIdle, and whichever finds the session idle first
        // disconnects and clears the flag, so it happens once.
        if (!m_session)
            return;
        if (m_session->IsSessionBusy()) {
            m_disconnectAfter = true;
            m_cancelRequested = true;
            m_session->CancelOperation();
            QTimer::singleShot(0, this, &fFTPMain::disconnectWhenIdle);
            return;
        }
        CloseWinsock2();
        m_session->Disconnect();
        ShowStatus(QStringLiteral("Done"));
    });
    // Only the setting changes; nothing is said to the session here.
    command(11, [this] { m_s.FTPPassive = !m_s.FTPPassive; });
    connect(mnuDownload, &QAction::triggered, this, &fFTPMain::chooseDownload);
    connect(mnuUpload, &QAction::triggered, this, [this] { chooseUpload(false); });
    connect(mnuUploadFolder, &QAction::triggered, this, [this] { chooseUpload(true); });
    // The status counts what is selected after the action.
    connect(mnuSelectAll, &QAction::triggered, this, [this] {
        LV1->selectAll();
        ShowStatus(QString::number(LV1->selectedItems().size()) +
                   QStringLiteral(" files and folders are selected."));
    });
    // The list holds top-level items only, so this reaches every entry.
    connect(mnuInvert, &QAction::triggered, this, [this] {
        for (int i = 0; i < LV1->topLevelItemCount(); ++i) {
            QTreeWidgetItem* it = LV1->topLevelItem(i);
            it->setSelected(!it->isSelected());
        }
        ShowStatus(QString::number(LV1->selectedItems().size()) +
                   QStringLiteral(" files and folders are selected."));
    });
    connect(mnuExit, &QAction::triggered, this, &QWidget::close);
}

// ---------------------------------------------------------------- connecting

void fFTPMain::ConnectLater(bool bQuick) {
    // 1 asks for quick connect, 0 for the site manager, -1 for nothing. Several calls before the
    // queued one runs connect once, with the last choice: the first timer to run takes the value
    // and sets -1, and the later ones find -1.
    m_pendingConnect = bQuick ? 1 : 0;
    m_activated = true; // the connection asked for replaces the one of the first showing
    QTimer::singleShot(0, this, [this] {
        const int how = m_pendingConnect;
        m_pendingConnect = -1;
        if (how >= 0 && !m_closed)
            FTP_Connect(how == 1);
    });
}

// Only the first showing, and only when no connection was asked for, opens the site manager;
// Reopen clears m_activated, so a reopened window does the same again.
void fFTPMain::showEvent(QShowEvent* e) {
    QWidget::showEvent(e);
    if (!m_activated) {
        m_activated = true;
        QTimer::singleShot(0, this, [this] {
            if (!m_closed && m_pendingConnect < 0)
                FTP_Connect(false);
        });
    }
    UpdateCommands();
}

// Refused while a connect is under way or a wait is on the stack, since a dialog here would run
// beneath it. When the user keeps the live session, the host, user, password, folder and port are
// taken back from m_live; the other settings stay as they were given.
bool fFTPMain::FTP_Connect(bool bQuick) {
    if (!m_session || m_connecting || m_session->WaitDepth() > 0)
        return false;
    // A live session is not dropped without asking. An address handed over by the program
    // has already replaced the settings: the live session's are put back when it stays.
    if (m_session->IsConnected() && m_session->LoggedOn()) {
        if (!AskYesNo(QStringLiteral("Bivantrol"),
                      QStringLiteral("Disconnect from '") + m_live.FTPHost +
                          QStringLiteral("' and connect to another site ?\r\n"))) {
            m_s.FTPHost = m_live.FTPHost;
            m_s.FTPUser = m_live.FTPUser;
            m_s.FTPPassword = m_live.FTPPassword;
            m_s.FTPFolder = m_live.FTPFolder;
            m_s.FTPPort = m_live.FTPPort;
            return false;
        }
    }
    m_connecting = true;
    // Pending events are handled before the dialog opens.
    QCoreApplication::processEvents();
    bool canceled;
    if (bQuick) {
        fFTPQuick dlg(m_s, this);
        dlg.exec();
        // Cancel counts as a dialog that set Canceled or did not end as accepted.
        canceled = dlg.Canceled || dlg.result() != QDialog::Accepted;
    } else {
        fFTPSites dlg(m_s, this);
        dlg.exec();
        canceled = dlg.Canceled || dlg.result() != QDialog::Accepted;
    }
    // When the dialog goes, the desktop may hand the focus to the program's window.
    bringForward();
    bool ok = false;
    if (!canceled && m_session && !m_closed) {
        // A site of another kind of server gets a session of its kind.
        if (m_session->Scheme() != RemoteSchemeFor(m_s)) {
            newSession();
            onSessionReset();
        }
        // Only once the user has chosen where to: not while the dialog waits for input.
        ShowStatus(QStringLiteral("Connecting..."));
        // Connect() returns only when the attempt has ended; the session is checked again because
        // of what may run during it.
        ok = m_session->Connect();
        ShowStatus(QStringLiteral("Done"));
        if (ok && m_session) {
            // The settings of the site now connected, put back when the user declines the next
            // connect.
            m_live = m_s;
            setWindowTitle(m_s.FTPHost);
            ShowStatus(QStringLiteral("Connected to ") + m_s.FTPHost);
        }
        bringForward();
    } else {
        ShowStatus(QStringLiteral("Done"));
    }
    // Cleared before UpdateCommands, which does not look at m_connecting.
    m_connecting = false;
    UpdateCommands();
    return ok;
}

void fFTPMain::bringForward() {
    if (m_closed || !isVisible())
        return;
    // A minimized window is restored before it is raised.
    if (isMinimized())
        showNormal();
    mmFormStyle::BringToTop(this);
}

// Clears m_connecting, so that a connect can start again even while an earlier FTP_Connect is
// still on the stack.
bool fFTPMain::RetryConnect() {
    m_connecting = false;
    return FTP_Connect(true);
}

// Lets the session release what it holds while idle.
void fFTPMain::CloseWinsock2() {
    if (m_session)
        m_session->ReleaseIdle();
}

// A closed window is never busy, whatever the session or the progress window report.
bool fFTPMain::IsBusy() const {
    return !m_closed && (m_connecting || (m_session && m_session->IsSessionBusy()) || m_progress->Busy());
}

bool fFTPMain::Reopen() {
    // An open window needs nothing; a closed one waits until no wait of the old session is on the
    // stack.
    if (!m_closed)
        return true;
    if (m_session && m_session->WaitDepth() > 0)
        return false;
    m_closed = false;
    // The next showing opens the site manager again, as for a new window.
    m_activated = false;
    newSession();
    onSessionReset();
    clearLog();
    return true;
}

// Flags first, so that code still on the stack sees the window closed before the session ends
// beneath it. A dropped copy's staging folder goes now.
void fFTPMain::closeEvent(QCloseEvent* e) {
    // The session ends here; every wait still on the stack returns at once.
    m_closed = true;
    m_cancelRequested = true;
    if (m_session)
        m_session->Close();
    m_progress->Finish();
    tmrUpDown.stop();
    m_s.FTPBusy = false;
    dropStage(m_dragStage);
    e->accept();
}

// ---------------------------------------------------------------- questions of the session

bool fFTPMain::AskYesNo(const QString& title, const QString& text) {
    // Ask gives the index of the button pressed: 0 is Yes; any other answer counts as No.
    return BivMsgBox::instance().Ask(text, title, QStringLiteral("&Yes"), QStringLiteral("&No"), QString(),
                                     this) == 0;
}

// The dialog starts with the answer passed in, which stays as it was on Cancel.
bool fFTPMain::AskText(const QString& title, const QString& prompt, QString& answer) {
    QInputDialog dlg(this);
    dlg.setObjectName(QStringLiteral("InputBox"));
    dlg.setWindowTitle(title);
    dlg.setLabelText(prompt);
    dlg.setTextValue(answer);
    if (dlg.exec() != QDialog::Accepted)
        return false;
    answer = dlg.textValue();
    return true;
}

void fFTPMain::ShowMessage(const QString& text) {
    QMessageBox box(QMessageBox::Information, QStringLiteral("Bivantrol"), MessageText(text), QMessageBox::Ok,
                    this);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

// No starting text; the typed secret is hidden and replaces the answer only on OK.
bool fFTPMain::AskSecret(const QString& title, const QString& prompt, QString& answer) {
    QInputDialog dlg(this);
    dlg.setObjectName(QStringLiteral("SecretBox"));
    dlg.setWindowTitle(title);
    dlg.setLabelText(prompt);
    dlg.setTextEchoMode(QLineEdit::Password);
    if (dlg.exec() != QDialog::Accepted)
        return false;
    answer = dlg.textValue();
    return true;
}

// Cancel is the default button, so Enter does not trust a key; Escape or closing the box answers
// HostKeyCancel as well. The tests find the buttons by their text or object name.
int fFTPMain::AskHostKey(const QString& host, const QString& keyType, const QString& fingerprint) {
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Unknown server key"),
                    QStringLiteral("The server %1 is not known yet. Its %2 key has the fingerprint\n\n"
                                   "SHA256:%3\n\n"
                                   "Trust it only when this is the fingerprint the server's owner gave you.")
                        .arg(host, keyType, fingerprint),
                    QMessageBox::NoButton, this);
    box.setObjectName(QStringLiteral("HostKeyBox"));
    box.setTextFormat(Qt::PlainText);
    QPushButton* once = box.addButton(QStringLiteral("Trust &Once"), QMessageBox::AcceptRole);
    QPushButton* always = box.addButton(QStringLiteral("Trust &Always"), QMessageBox::AcceptRole);
    QPushButton* cancel = box.addButton(QMessageBox::Cancel);
    once->setObjectName(QStringLiteral("TrustOnce"));
    always->setObjectName(QStringLiteral("TrustAlways"));
    box.setDefaultButton(cancel);
    box.exec();
    if (box.clickedButton() == once)
        return HostKeyOnce;
    if (box.clickedButton() == always)
        return HostKeyAlways;
    return HostKeyCancel;
}

// ---------------------------------------------------------------- status and commands

void fFTPMain::setControlsEnabled(bool on) {
    // The address box is left to runTransfer, which disables it for a transfer's span.
    LV1->setEnabled(on);
    TV1->setEnabled(on);
    tBar1->setEnabled(on);
    tBar2->setEnabled(on);
}

// Panel 2 takes the text and nothing else. On panel 1, a text with "ing " (such as
// "Connecting...") disables the list, tree and toolbars, and one with "Done" enables them; a text
// with both ends enabled. The label always shows upper case.
void fFTPMain::ShowStatus(const QString& text, int panel) {
    if (panel == 2) {
        lblStatus2->setText(text.toUpper());
        return;
    }
    if (text.contains(QLatin1String("ing ")))
        setControlsEnabled(false);
    if (text.contains(QLatin1String("Done")))
        setControlsEnabled(true);
    lblStatus1->setText(text.toUpper());
    // While the session is busy, the commands keep the state they had.
    if (!m_session || !m_session->IsSessionBusy())
        UpdateCommands();
}

// assume counts the session as connected, so the commands can be set before the logon is known; a
// connection without logon counts as not connected.
void fFTPMain::UpdateCommands(bool assume) {
    if (!m_session)
        return;
    // A control connection whose logon failed is of no use: the user connects anew.
    const bool connected = (m_session->IsConnected() && m_session->LoggedOn()) || assume;
    // While the progress window is busy, only Abort, Disconnect, passive mode and Go Up's other
    // conditions remain to decide.
    const bool busy = m_progress->Busy();
    const bool active = connected && !busy;
    const bool selected = !LV1->selectedItems().isEmpty();
    const bool any = LV1->topLevelItemCount() > 0;
    mnuFTPCommand[0]->setEnabled(active);
    // Abort is what ends work under way: it stays usable while the session is busy.
    mnuFTPCommand[4]->setEnabled(connected);
    mnuFTPCommand[5]->setEnabled(active);
    mnuFTPCommand[1]->setEnabled(active && selected);
    mnuFTPCommand[2]->setEnabled(active && selected);
    mnuFTPCommand[7]->setEnabled(!connected && !busy);
    mnuFTPCommand[8]->setEnabled(!connected && !busy);
    mnuFTPCommand[9]->setEnabled(connected);
    mnuFTPCommand[11]->setEnabled(connected);
    mnuDownload->setEnabled(active && selected);
    mnuUpload->setEnabled(active && m_session->LoggedOn());
    mnuUploadFolder->setEnabled(active && m_session->LoggedOn());
    mnuSelectAll->setEnabled(active && any);
    mnuInvert->setEnabled(active && any);
    actConnect->setEnabled(!connected && !busy);
    actQuickConnect->setEnabled(!connected && !busy);
    actDisconnect->setEnabled(connected);
    const QString cur = m_session->CurrentFolder();
    // Going up is off at "/" and when no folder is known.
    actGoUp->setEnabled(!m_session->IsSessionBusy() && !busy && m_session->LoggedOn() && !cur.isEmpty() &&
                        cur != QLatin1String("/"));
}

// ShowStatus makes this upper case, and it ends with " ARE SELECTED." like the other count, so the
// selection handler clears it too.
void fFTPMain::showSelectedCount() {
    ShowStatus(QString::number(LV1->selectedItems().size()) +
               QStringLiteral("  files and folders are selected."));
}

// Lines are gathered first; outside a transfer each line is shown at once.
void fFTPMain::onLogLine(const QColor& colour, const QString& text) {
    m_pendingLog.append({colour, text});
    // While files move the log is shown a few times a second: shown line by line, it
    // would cost more than the files of a batch of small ones.
    if (m_holdLog) {
        if (!m_logTimer.isActive())
            m_logTimer.start();
        return;
    }
    flushLog();
}

// All gathered lines go in as one edit at the end of the log, with CR LF turned into LF and each
// line in its own colour; the view then scrolls to the end.
void fFTPMain::flushLog() {
    m_logTimer.stop();
    if (m_pendingLog.isEmpty())
        return;
    QTextCursor c(rtbStatus->document());
    c.movePosition(QTextCursor::End);
    c.beginEditBlock();
    for (const auto& [colour, text] : std::as_const(m_pendingLog)) {
        QTextCharFormat f;
        f.setForeground(colour);
        QString t = text;
        t.replace(QLatin1String("\r\n"), QLatin1String("\n"));
        // Server text is shown as it came, never as markup.
        c.insertText(t, f);
    }
    c.endEditBlock();
    m_pendingLog.clear();
    rtbStatus->setTextCursor(c);
    rtbStatus->ensureCursorVisible();
}

// Gathered lines not yet shown are dropped as well, so none appears after the clear.
void fFTPMain::clearLog() {
    m_pendingLog.clear();
    m_logTimer.stop();
    rtbStatus->clear();
}

void fFTPMain::onSessionReset() {
    // The address list goes too, as its addresses belong to the session before.
    LV1->clear();
    TV1->clear();
    cmbURL->clear();
    setWindowTitle(QStringLiteral("BivFTP"));
}

// ---------------------------------------------------------------- folders

QTreeWidgetItem* fFTPMain::findNode(const QString& key) const {
    // A walk over every node; nullptr when no node has the key.
    for (QTreeWidgetItemIterator it(TV1); *it; ++it)
        if ((*it)->data(0, KeyRole).toString() == key)
            return *it;
    return nullptr;
}

// A node starts as not listed and shows an expander, so that the user can open it before its
// subfolders are known; links get the remote folder icon.
static QTreeWidgetItem* newFolderNode(const QString& key, const QString& text, bool link) {
    auto* n = new QTreeWidgetItem;
    n->setText(0, text);
    n->setData(0, KeyRole, key);
    n->setData(0, ListedRole, false);
    n->setIcon(0, mmFileIcon::IconForName(link ? QStringLiteral("folder-remote") : QStringLiteral("folder")));
    n->setChildIndicatorPolicy(QTreeWidgetItem::ShowIndicator);
    return n;
}

// The root is made on demand, named after the host, with the key "/". For "/a/b/" the walk makes
// or finds the nodes "/a/" and "/a/b/" and returns the last; nodes made here are not listed yet.
QTreeWidgetItem* fFTPMain::ensurePath(const QString& folder) {
    QTreeWidgetItem* node = TV1->topLevelItemCount() ? TV1->topLevelItem(0) : nullptr;
    if (!node) {
        node = newFolderNode(QStringLiteral("/"), m_s.FTPHost, false);
        node->setIcon(0, mmFileIcon::IconForName(QStringLiteral("computer")));
        TV1->addTopLevelItem(node);
    }
    QString key = QStringLiteral("/");
    for (const QString& part : folder.split(u'/', Qt::SkipEmptyParts)) {
        key += part + u'/';
        QTreeWidgetItem* child = nullptr;
        for (int i = 0; i < node->childCount() && !child; ++i)
            if (node->child(i)->data(0, KeyRole).toString() == key)
                child = node->child(i);
        if (!child) {
            child = newFolderNode(key, part, false);
            node->addChild(child);
            node->sortChildren(0, Qt::AscendingOrder);
        }
        node = child;
    }
    return node;
}

// Only folders whose name IsSingleComponent accepts enter the tree, keyed by their path in the
// listing. Two entries with the same path make one node, named after the later entry. The children
// are walked from the end, so that taking one out leaves the indexes still to come in place.
void fFTPMain::syncChildren(QTreeWidgetItem* node, const cFTPList& list) {
    QHash<QString, int> folders; // key -> entry
    for (int i = 0; i < list.FileNumb(); ++i)
        if (list.IsFolder(i) && IsSingleComponent(list.FileName(i)))
            folders.insert(list.Path(i), i);
    // Folders that are gone from the server leave the tree; new ones come in.
    for (int i = node->childCount() - 1; i >= 0; --i) {
        const QString key = node->child(i)->data(0, KeyRole).toString();
        if (!folders.contains(key))
            delete node->takeChild(i);
        else
            folders.remove(key);
    }
    for (auto it = folders.cbegin(); it != folders.cend(); ++it)
        node->addChild(newFolderNode(it.key(), list.FileName(it.value()), list.IsLink(it.value())));
    node->sortChildren(0, Qt::AscendingOrder);
    node->setData(0, ListedRole, true);
    // A listed folder with no subfolders loses its expander.
    node->setChildIndicatorPolicy(QTreeWidgetItem::DontShowIndicatorWhenChildless);
}

bool fFTPMain::expandNode(QTreeWidgetItem* node) {
    // true when there is nothing to do: no logon, or the node is listed already.
    if (!m_session || !m_session->LoggedOn() || node->data(0, ListedRole).toBool())
        return true;
    const QString key = node->data(0, KeyRole).toString();
    // false when a wait is on the stack or the listing fails; the node then stays not listed, and
    // the next expansion tries again.
    if (m_session->WaitDepth() > 0 || !m_session->ListFolder(key))
        return false;
    if (const cFTPList* list = m_session->Listing(key)) {
        // m_filling keeps the tree's expand and collapse handlers quiet while the children change.
        m_filling = true;
        syncChildren(node, *list);
        m_filling = false;
    }
    return true;
}

// A folder listed anew: its node and the nodes below it are no longer known to be
// listed, and the children of those below are gone until they are listed again.
void fFTPMain::onListingDropped(const QString& folder, bool withSubfolders) {
    // m_filling is restored rather than cleared, so a call made while the window fills the tree
    // leaves that filling marked.
    const bool filling = m_filling;
    m_filling = true;
    // The nodes are taken first, as the walk below deletes children.
    QList<QTreeWidgetItem*> nodes;
    for (QTreeWidgetItemIterator it(TV1); *it; ++it)
        nodes << *it;
    // Children deleted below a node are marked, so the walk never touches them afterwards.
    QSet<QTreeWidgetItem*> gone;
    const std::function<void(QTreeWidgetItem*)> markGone = [&](QTreeWidgetItem* n) {
        for (int i = 0; i < n->childCount(); ++i) {
            gone.insert(n->child(i));
            markGone(n->child(i));
        }
    };
    for (QTreeWidgetItem* node : std::as_const(nodes)) {
        if (gone.contains(node))
            continue;
        const QString key = node->data(0, KeyRole).toString();
        // For folder "/a/": "/a/" is only marked not listed and keeps its children, while a listed
        // "/a/b/" is also folded and loses its children until it is listed again.
        if (key == folder) {
            node->setData(0, ListedRole, false);
        } else if (withSubfolders && key.startsWith(folder) && node->data(0, ListedRole).toBool()) {
            node->setData(0, ListedRole, false);
            markGone(node);
            node->setExpanded(false);
            qDeleteAll(node->takeChildren());
            node->setChildIndicatorPolicy(QTreeWidgetItem::ShowIndicator);
        }
    }
    m_filling = filling;
}

// The tree gains the folder's path and its subfolders, and the list shows its entries; the node
// becomes current with all its parents expanded. While this runs, expansions do not list anything
// again.
void fFTPMain::onFolderOpened(const QString& folder) {
    m_filling = true;
    QTreeWidgetItem* node = ensurePath(folder);
    if (const cFTPList* list = m_session->Listing(folder)) {
        syncChildren(node, *list);
        fillFileList(*list);
    }
    TV1->setCurrentItem(node);
    for (QTreeWidgetItem* p = node->parent(); p; p = p->parent())
        p->setExpanded(true);
    node->setExpanded(m_expandOnOpen);
    m_filling = false;
    AddToAddressHistory(folder);
    UpdateCommands();
}

// Sorting is off while the items go in, so they are not sorted one by one; the pressed index is
// dropped, as rename must not apply it to the new listing.
void fFTPMain::fillFileList(const cFTPList& list) {
    ShowStatus(QStringLiteral("Loading Files and Folders. Wait a Second..."));
    LV1->setSortingEnabled(false);
    LV1->clear();
    m_pressedIndex = -1; // its index belonged to the listing shown before
    // Worked out once for the whole program, from the home folder's type name.
    static const QString folderType = [] {
        QString t = mmShellDef::GetTypeName(QDir::homePath());
        return t.isEmpty() ? QStringLiteral("Folder") : t;
    }();
    // Icon and type name per extension, worked out once for each fill.
    QHash<QString, QPair<QIcon, QString>> byExtension;
    const QIcon folderIcon = mmFileIcon::IconForName(QStringLiteral("folder"));
    QList<QTreeWidgetItem*> items;
    const int n = list.FileNumb();
    for (int i = 0; i < n; ++i) {
        const TFILE& e = list.Entry(i);
        auto* item = new cListItem;
        item->setText(0, e.FileName);
        item->setData(0, IndexRole, i);
        item->setData(0, FolderRole, e.bFolder);
        // -1 for folders, which sort apart from files anyway.
        item->setData(0, BytesRole, e.bFolder ? qint64(-1) : e.nSize);
        if (e.bFolder) {
            item->setIcon(0, folderIcon);
            item->setText(2, folderType);
        } else {
            item->setText(1, e.FileSize);
            const QString ext = QFileInfo(e.FileName).suffix().toLower();
            auto it = byExtension.find(ext);
            if (it == byExtension.end()) {
                // By the name alone: the file is on the server, not here.
                const QString probe = QStringLiteral("/nonexistent/x.") + ext;
                it = byExtension.insert(
                    ext, {mmFileIcon::GetShellIconPicture(probe, false, mmFileIcon::kUseFileAttributes),
                          mmShellDef::GetTypeNameText(probe)});
            }
            item->setIcon(0, it->first);
            item->setText(2, it->second);
        }
        item->setText(3, e.FileDate);
        item->setText(4, e.FileAttr);
        item->setTextAlignment(1, Qt::AlignRight | Qt::AlignVCenter);
        item->setTextAlignment(3, Qt::AlignHCenter | Qt::AlignVCenter);
        items << item;
    }
    LV1->addTopLevelItems(items);
    // The status texts with "ing " hold the controls disabled until the "Done" at the end.
    ShowStatus(QStringLiteral("Sorting Files and Folders. Wait a Second..."));
    LV1->setSortingEnabled(true);
    LV1->sortByColumn(0, Qt::AscendingOrder);
    ShowStatus(QStringLiteral("Sorted"));
    // The view on show takes the focus, so keys such as Backspace work at once.
    m_listStack->currentWidget()->setFocus();
    ShowStatus(QStringLiteral("Done"));
    // The last text is the count, which stays in the status bar.
    ShowStatus(QString::number(n) + QStringLiteral(" files or folders"));
}

// Backslashes become slashes and a leading slash is added: "pub\x" opens "/pub/x". Refused while a
// wait is on the stack.
bool fFTPMain::GoToFolder(const QString& path) {
    if (!m_session || path.isEmpty() || m_session->WaitDepth() > 0)
        return false;
    QString p = path;
    p.replace(u'\\', u'/');
    if (!p.startsWith(u'/'))
        p.prepend(u'/');
    return m_session->OpenFolder(p);
}

bool fFTPMain::GoUpFolder() {
    if (!m_session || !m_session->LoggedOn())
        return false;
    const QString cur = m_session->CurrentFolder();
    if (cur.isEmpty() || cur == QLatin1String("/"))
        return false;
    // The parent of the current folder, worked out by parentFolder.
    GoToFolder(parentFolder(cur));
    UpdateCommands();
    return true;
}

bool fFTPMain::RefreshFolder() {
    if (!m_session)
        return false;
    return m_session->RefreshFolder();
}

void fFTPMain::AddToAddressHistory(const QString& key) {
    // The address names the port when it is not the usual one, so that it leads back here.
    QString host = m_s.FTPHost.contains(u':') ? u'[' + m_s.FTPHost + u']' : m_s.FTPHost;
    if (m_s.FTPPort != m_session->DefaultPort())
        host += u':' + QString::number(m_s.FTPPort);
    // key is the folder path, beginning with "/".
    const QString address = m_session->Scheme() + QStringLiteral("://") + host + key;
    int i = cmbURL->findText(address, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (i < 0) {
        i = 0;
        // A new address goes before the first one that compares greater, so the list stays in
        // order by code unit, with case.
        while (i < cmbURL->count() && cmbURL->itemText(i) < address)
            ++i;
        cmbURL->insertItem(i, address);
    }
    cmbURL->setCurrentIndex(i);
    // The cursor at the end shows the folder's end of the address.
    cmbURL->lineEdit()->setCursorPosition(address.size());
}

void fFTPMain::addressEntered() {
    QString text = cmbURL->currentText().trimmed();
    if (text.isEmpty() || !m_session || m_session->IsSessionBusy())
        return;
    text.remove(QStringLiteral("ftp://"));
    text.remove(QStringLiteral("FTP://"));
    // Any other scheme (ftps://, ftpes://) goes the same way.
    const int scheme = int(text.indexOf(QLatin1String("://")));
    // Only a "://" before the first slash is taken as a scheme.
    if (scheme > 0 && !text.left(scheme).contains(u'/'))
        text = text.mid(scheme + 3);
    const int slash = text.indexOf(u'/');
    // An address with no slash after the host opens nothing.
    if (slash < 0)
        return;
    if (!GoToFolder(text.mid(slash)))
        AddToAddressHistory(m_session->CurrentFolder());
}

// The listing indexes of the selected rows, in the order the list is sorted, not that of the
// listing.
QList<int> fFTPMain::selectedIndexes() const {
    QList<int> out;
    for (int i = 0; i < LV1->topLevelItemCount(); ++i)
        if (LV1->topLevelItem(i)->isSelected())
            out << LV1->topLevelItem(i)->data(0, IndexRole).toInt();
    return out;
}

void fFTPMain::openItem(QTreeWidgetItem* item) {
    if (!m_session || m_session->IsSessionBusy())
        return;
    // With no item (Return with no current item), it goes up one folder.
    if (!item) {
        GoUpFolder();
        return;
    }
    const cFTPList* list = m_session->Listing(m_session->CurrentFolder());
    const int i = item->data(0, IndexRole).toInt();
    // Items whose index is outside the current listing are ignored.
    if (!list || i < 0 || i >= list->FileNumb())
        return;
    if (list->IsFolder(i))
        GoToFolder(list->Path(i));
    else
        OpenRemoteFile(item);
}

// 0 is large icons (32 pixels on a 96 by 64 grid, with wrapped names), 1 small icons, 2 a list
// running top to bottom, 3 the details list. The menu check is set here too, for calls that do not
// come from the menu.
void fFTPMain::SetViewStyle(int style) {
    if (style < 0 || style > 3)
        return;
    m_viewStyle = style;
    if (QAction* a = findChild<QAction*>(QStringLiteral("mnuViewStyle(%1)").arg(style)))
        a->setChecked(true);
    if (style == 3) {
        m_listStack->setCurrentWidget(LV1);
        return;
    }
    // Items are arranged from the top.
    LVIcons->setViewMode(style == 2 ? QListView::ListMode : QListView::IconMode);
    LVIcons->setFlow(style == 2 ? QListView::TopToBottom : QListView::LeftToRight);
    LVIcons->setWrapping(true);
    const int px = style == 0 ? 32 : 16;
    LVIcons->setIconSize(QSize(px, px));
    LVIcons->setGridSize(style == 0 ? QSize(96, 64) : QSize());
    LVIcons->setWordWrap(style == 0);
    m_listStack->setCurrentWidget(LVIcons);
}

bool fFTPMain::eventFilter(QObject* o, QEvent* e) {
    // LV1's filter is set before LVIcons exists, so events can come while it is still null.
    if (!LVIcons) // still being built
        return QWidget::eventFilter(o, e);
    if (o == LV1->viewport() || o == LVIcons->viewport()) {
        auto* view = o == LV1->viewport() ? static_cast<QAbstractItemView*>(LV1)
                                          : static_cast<QAbstractItemView*>(LVIcons);
        // Drags, drops and presses go first, to listMouseEvent.
        if (listMouseEvent(view, e))
            return true;
    }
    // In the icon view a double click on an item opens LV1's item of the same row; on empty space
    // it goes up; either way the view does not see it.
    if (o == LVIcons->viewport() && e->type() == QEvent::MouseButtonDblClick) {
        auto* me = static_cast<QMouseEvent*>(e);
        const QModelIndex index = LVIcons->indexAt(me->position().toPoint());
        if (!m_session || !m_session->IsSessionBusy()) {
            if (index.isValid())
                openItem(LV1->topLevelItem(index.row()));
            else
                GoUpFolder();
        }
        return true;
    }
    if (o == LV1->viewport() && e->type() == QEvent::MouseButtonDblClick) {
        auto* me = static_cast<QMouseEvent*>(e);
        // A double click on an LV1 item passes on to itemDoubleClicked; on empty space it goes up
        // here.
        if (!LV1->itemAt(me->position().toPoint())) {
            if (!m_session || !m_session->IsSessionBusy())
                GoUpFolder();
            return true;
        }
    }
    if ((o == LV1 || o == LVIcons) && e->type() == QEvent::KeyPress) {
        auto* ke = static_cast<QKeyEvent*>(e);
        // While the session is busy, every key in the lists is eaten, arrow keys included.
        if (m_session && m_session->IsSessionBusy())
            return true;
        // Only Shift, Ctrl and Alt count, so the keypad flag does not stop Ctrl+M and the rest.
        const auto mods = ke->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier);
        // A disabled command still eats its key.
        auto trigger = [](QAction* a) {
            if (a->isEnabled())
                a->trigger();
            return true;
        };
        // These three act whatever the modifiers.
        switch (ke->key()) {
        case Qt::Key_Backspace:
            GoUpFolder();
            return true;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            openItem(LV1->currentItem());
            return true;
        case Qt::Key_Delete:
            return trigger(mnuFTPCommand[2]);
        default:
            break;
        }
        if (mods == Qt::ControlModifier) {
            switch (ke->key()) {
            case Qt::Key_M:
                return trigger(mnuFTPCommand[0]);
            case Qt::Key_R:
                return trigger(mnuFTPCommand[1]);
            case Qt::Key_A:
                return trigger(mnuSelectAll);
            case Qt::Key_I:
                return trigger(mnuInvert);
            case Qt::Key_C:
                CopySelectionToClipboard();
                return true;
            case Qt::Key_V:
                PasteFromClipboard();
                return true;
            default:
                break;
            }
        }
    }
    return QWidget::eventFilter(o, e);
}

// ---------------------------------------------------------------- transfers

void fFTPMain::runTransfer(const QString& caption, const std::function<bool()>& fn, bool* result) {
    m_cancelRequested = false;
    m_progress->SetCaption(caption);
    cmbURL->setEnabled(false);
    tmrUpDown.start();
    QPointer<fFTPMain> self(this);
    QPointer<cRemoteSession> session(m_session);
    // The operation is a job of the program: the Jobs window shows its progress and can
    // cancel it, and closing the program cancels it. The window only observes it.
    const QString title = QStringLiteral("%1 %2%3")
                              .arg(caption.chopped(caption.endsWith(QLatin1String("...")) ? 3 : 0))
                              .arg(m_s.FTPHost)
                              .arg(session ? session->CurrentFolder() : QString());
    // The job's own work does nothing: the work is fn, run here, and the job only takes progress
    // and the result.
    QPointer<biv::cAsyncJob> job = new biv::cAsyncJob(title, QString(), [](biv::cAsyncJob&) {});
    job->setObserver(this);
    QList<QMetaObject::Connection> links;
    auto progress = std::make_shared<biv::JobProgress>();
    // Each report gives the job the whole progress gathered so far; a deleted job gets nothing.
    const auto report = [job, progress] {
        if (job)
            job->setProgress(*progress);
    };
    // Read from the session's account of the operation; the first failure is given as the error
    // path, with the session's summary as the text.
    const auto jobResult = [session] {
        biv::JobResult r;
        if (!session)
            return r;
        r.cancelled = session->OperationCancelled();
        r.itemsDone = session->OperationDone();
        const QStringList failed = session->OperationFailures();
        if (!failed.isEmpty()) {
            r.errorText = session->OperationSummary(QString());
            r.errorPath = failed.first();
        }
        return r;
    };
    if (session) {
        links << connect(session, &cRemoteSession::itemsProgress, this,
                         [progress, report](int done, int total, const QString& current) {
                             progress->itemsDone = done;
                             progress->itemsTotal = total;
                             progress->currentItem = current;
                             report();
                         });
        links << connect(session, &cRemoteSession::totalProgress, this,
                         [progress, report](double v, double m) {
                             // A negative byte count leaves the one before, and a total counts
                             // only when above zero.
                             if (v >= 0)
                                 progress->bytesDone = qint64(v);
                             if (m > 0)
                                 progress->bytesTotal = qint64(m);
                             report();
                         });
    }
    // A cancel from the Jobs window goes the same way as the progress window's.
    connect(job, &biv::cJob::cancelRequested, this, [this, job, jobResult] {
        m_cancelRequested = true;
        if (m_session)
            m_session->CancelOperation();
        // While the program closes, the job ends now: its wait must not hold the close
        // back until this operation has unwound beneath it.
        biv::cJobRegistry* reg = biv::cJobRegistry::existing();
        if (job && reg && reg->isShuttingDown()) {
            biv::JobResult r = jobResult();
            r.cancelled = true;
            job->finish(r);
        }
    });
    biv::cJobRegistry::instance()->add(job, true);
    // Log lines are gathered during the operation and shown together afterwards.
    m_holdLog = true;
    *result = fn();
    if (self) {
        m_holdLog = false;
        flushLog();
    }
    for (const QMetaObject::Connection& c : std::as_const(links))
        QObject::disconnect(c);
    if (job) {
        biv::JobResult r = jobResult();
        r.ok = *result;
        job->finish(r);
    }
    if (!self)
        return;
    tmrUpDown.stop();
    m_cancelRequested = false;
    m_progress->Finish();
    cmbURL->setEnabled(true);
    // The status bar says how it ended: done, how many failed and which, or what was done
    // before a cancel. The window is usable again either way.
    const bool deleting = caption.startsWith(QLatin1String("Deleting"));
    ShowStatus(session ? session->OperationSummary(deleting ? QStringLiteral("files and folders deleted")
                                                            : QStringLiteral("files transferred"))
                       : QStringLiteral("Done"));
    // A Disconnect asked for during the operation runs now.
    disconnectWhenIdle();
}

void fFTPMain::disconnectWhenIdle() {
    // Nothing when no disconnect is pending or the session is still busy; the flag is cleared
    // before disconnecting, so it runs once.
    if (!m_disconnectAfter || !m_session || m_session->IsSessionBusy())
        return;
    m_disconnectAfter = false;
    m_session->Disconnect();
    ShowStatus(QStringLiteral("Done"));
}

// Asks before deleting; a refusal shows "Done" and deletes nothing.
bool fFTPMain::DeleteSelection() {
    if (!m_session || m_session->IsSessionBusy())
        return false;
    const QList<int> indexes = selectedIndexes();
    if (indexes.isEmpty())
        return false;
    bool ok = false;
    // The question comes first, then the progress window with its Cancel for the walk.
    if (!AskYesNo(QStringLiteral("Deleting..."),
                  QStringLiteral("Delete selected %1 files and folders ? ").arg(indexes.size()))) {
        ShowStatus(QStringLiteral("Done"));
        return false;
    }
    runTransfer(
        QStringLiteral("Deleting..."), [&] { return m_session->DeleteItems(indexes, false); }, &ok);
    return ok;
}

// A press counts only in the folder it was made in; otherwise the current item, as after keyboard
// moves.
void fFTPMain::renamePressed() {
    // The item the mouse last pressed in this folder, else the current one (keyboard).
    int i = -1;
    if (m_pressedIndex >= 0 && m_pressedFolder == m_session->CurrentFolder())
        i = m_pressedIndex;
    else if (QTreeWidgetItem* item = LV1->currentItem())
        i = item->data(0, IndexRole).toInt();
    const cFTPList* list = m_session->Listing(m_session->CurrentFolder());
    if (!list || i < 0 || i >= list->FileNumb())
        return;
    m_session->Rename(list->FileName(i));
}

// A selected folder as the session is told of it: under the name shown, not the place
// a link leads to, so that its copy keeps that name.
QString fFTPMain::folderLine(const cFTPList& list, int i) {
    // Folder "/srv/" and name "docs" give "/srv/docs/".
    return list.Folder() + list.FileName(i) + u'/';
}

// Folders are passed as their folder lines, files as "name?bytes" with a negative size as 0, such
// as "readme.txt?8". Indexes outside the listing are skipped.
bool fFTPMain::DownloadSelectionTo(const QString& localFolder) {
    if (!m_session || m_session->IsSessionBusy())
        return false;
    const cFTPList* list = m_session->Listing(m_session->CurrentFolder());
    if (!list || !QFileInfo(localFolder).isDir())
        return false;
    QStringList lines;
    bool exists = false;
    for (int i : selectedIndexes()) {
        if (i < 0 || i >= list->FileNumb())
            continue;
        const QString name = list->FileName(i);
        // Only a name that IsSingleComponent accepts is checked for a local file of the same name.
        if (IsSingleComponent(name) && QFileInfo::exists(localFolder + u'/' + name))
            exists = true;
        if (list->IsFolder(i))
            lines << folderLine(*list, i);
        else
            lines << name + u'?' + QString::number(qMax<qint64>(list->FileBytes(i), 0));
    }
    // No valid selection, no transfer.
    if (lines.isEmpty())
        return false;
    if (exists && !AskYesNo(QStringLiteral("Bivantrol"),
                            QStringLiteral("Some of the selected files and folders exist in ") + localFolder +
                                QStringLiteral(".\r\nReplace them ?\r\n")))
        return false;
    bool ok = false;
    runTransfer(
        QStringLiteral("Downloading..."), [&] { return m_session->DownloadItems(localFolder, lines); }, &ok);
    return ok;
}

// With askReplace, the name of each local path is compared with the current listing, and one match
// is enough to ask. The remote folder is passed to the session as given.
bool fFTPMain::UploadPaths(const QStringList& localPaths, bool askReplace, const QString& remoteFolder) {
    if (!m_session || m_session->IsSessionBusy() || !m_session->LoggedOn() || localPaths.isEmpty())
        return false;
    const cFTPList* list = askReplace ? m_session->Listing(m_session->CurrentFolder()) : nullptr;
    if (list) {
        bool exists = false;
        for (const QString& p : localPaths)
            for (int i = 0; i < list->FileNumb() && !exists; ++i)
                exists = list->FileName(i) == QFileInfo(p).fileName();
        if (exists && !AskYesNo(QStringLiteral("Bivantrol"),
                                QStringLiteral("Some of these files and folders exist on the server.\r\n"
                                               "Replace them ?\r\n")))
            return false;
    }
    bool ok = false;
    runTransfer(
        QStringLiteral("Uploading..."), [&] { return m_session->UploadItems(localPaths, remoteFolder); },
        &ok);
    return ok;
}

// The file goes into FTPTempDir under its own name and is opened from there; names that would
// leave that folder are logged and skipped.
bool fFTPMain::OpenRemoteFile(QTreeWidgetItem* item) {
    const cFTPList* list = m_session->Listing(m_session->CurrentFolder());
    const int i = item->data(0, IndexRole).toInt();
    if (!list || i < 0 || i >= list->FileNumb())
        return false;
    const QString name = list->FileName(i);
    if (!IsSingleComponent(name)) {
        m_session->LogSkippedName(name);
        return false;
    }
    if (m_s.FTPTempDir.isEmpty())
        return false;
    QDir().mkpath(m_s.FTPTempDir);
    const QString local = QDir(m_s.FTPTempDir).filePath(name);
    // An older copy is removed first, so the check below reflects this download only.
    QFile::remove(local);
    bool ok = false;
    const QStringList items{name + u'?' + QString::number(qMax<qint64>(list->FileBytes(i), 0))};
    runTransfer(
        QStringLiteral("Downloading..."), [&] { return m_session->DownloadFiles(m_s.FTPTempDir, items); },
        &ok);
    if (!QFileInfo::exists(local))
        return false;
    if (mmShellExe::OpenWithShell(local, true))
        return true;
    // Declining the editor still returns true: the file was downloaded.
    if (AskYesNo(QStringLiteral("No Association"),
                 QStringLiteral("Can not find any associated executable file.\r\nOpen with 'NOTEPAD' ?")))
        mmShellExe::EditFile(local);
    return true;
}

// The transfer starts after the folder dialog has closed.
void fFTPMain::chooseDownload() {
    if (!m_session || m_session->IsSessionBusy())
        return;
    const QString folder = pickFolder(QStringLiteral("Download to folder"), QStringLiteral("dlgDownload"));
    if (!folder.isEmpty())
        DownloadSelectionTo(folder);
}

// A local folder asked for with the folder dialog; empty when none was chosen. The dialog
// is gone when the transfer starts: its model would read the folder again after every
// file that arrives there.
QString fFTPMain::pickFolder(const QString& title, const QString& name) {
    // The dialog is not native, so it can be found by its object name and driven like any widget.
    QFileDialog dlg(this, title);
    dlg.setObjectName(name);
    dlg.setOption(QFileDialog::DontUseNativeDialog);
    dlg.setFileMode(QFileDialog::Directory);
    dlg.setOption(QFileDialog::ShowDirsOnly);
    dlg.setDirectory(QDir::homePath());
    if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty())
        return {};
    return dlg.selectedFiles().first();
}

// The files or the folder chosen are uploaded into the current folder, with the replace question.
void fFTPMain::chooseUpload(bool folders) {
    if (!m_session || m_session->IsSessionBusy())
        return;
    QFileDialog dlg(this, folders ? QStringLiteral("Upload folder") : QStringLiteral("Upload files"));
    dlg.setObjectName(QStringLiteral("dlgUpload"));
    dlg.setOption(QFileDialog::DontUseNativeDialog);
    dlg.setFileMode(folders ? QFileDialog::Directory : QFileDialog::ExistingFiles);
    dlg.setDirectory(QDir::homePath());
    if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty())
        return;
    UploadPaths(dlg.selectedFiles());
}

// ---------------------------------------------------------------- drag, drop and clipboard

bool fFTPMain::isInWorkFolder(const QString& path) const {
    // Without FTPTempDir nothing counts as inside it.
    if (m_s.FTPTempDir.isEmpty())
        return false;
    // The canonical path when the file exists, else the absolute one. With the work folder
    // "/tmp/w", "/tmp/w2/x" is outside: the comparison adds the slash.
    auto canon = [](const QString& p) {
        const QString c = QFileInfo(p).canonicalFilePath();
        return QDir::cleanPath(c.isEmpty() ? QFileInfo(p).absoluteFilePath() : c);
    };
    const QString work = canon(m_s.FTPTempDir);
    const QString p = canon(path);
    return p == work || p.startsWith(work + u'/');
}

// Refused during a drag out of this list (a drop back on itself), while busy, without a logon, and
// before any folder has been opened (an empty tree). Only the first file is checked against the
// staging folder.
bool fFTPMain::acceptsDrop(const QMimeData* data) const {
    if (!data || m_dragArmed || !m_session || m_session->IsSessionBusy() || !m_session->LoggedOn() ||
        m_progress->Busy() || TV1->topLevelItemCount() == 0)
        return false;
    const QStringList files = mmClipFileCopy::FilesFromData(data);
    // Our own staged downloads are not sent back.
    return !files.isEmpty() && !isInWorkFolder(files.first());
}

// The question comes after the drop; the transfer goes into the folder the drop was on, or the
// current one when that is empty. No replace question follows, as this one already says existing
// files are overwritten.
void fFTPMain::askUploadDropped() {
    tmrOLE.stop();
    const QStringList paths = m_dropList;
    if (paths.isEmpty() || !m_session || m_session->IsSessionBusy())
        return;
    if (!AskYesNo(
            QStringLiteral("Uploading..."),
            QStringLiteral("Upload ") + QString::number(paths.size()) +
                QStringLiteral(" files and folders ?\r\nIf files already exist, they will be overwritten.")))
        return;
    const QString folder = std::exchange(m_dropFolder, QString());
    UploadPaths(paths, false, folder);
}

// Nothing is uploaded here: the files are taken like a drop on empty space, and askUploadDropped
// asks shortly after.
bool fFTPMain::PasteFromClipboard() {
    if (!m_session || m_session->IsSessionBusy() || IsBusy())
        return false;
    QStringList files;
    mmClipFileCopy::GetFilesFromClipboard(files);
    // Nothing to send, or our own copy of remote files coming back.
    if (files.isEmpty() || isInWorkFolder(files.first()))
        return false;
    m_dropList = files;
    m_dropFolder.clear();
    tmrOLE.start();
    return true;
}

namespace {

// What a drag out of the list carries: the paths the selection will have in its staging
// folder. The files are downloaded only when a target asks for them on the drop (no
// mouse button held any more), never while the drag passes over windows.
class cRemoteDragData : public QMimeData {
public:
    // stage is the staging folder, paths what the selection will be in it, fetch the download that
    // fills it.
    cRemoteDragData(QString stage, QStringList paths, std::function<bool()> fetch)
        : m_stage(std::move(stage)), m_paths(std::move(paths)), m_fetch(std::move(fetch)) {}
    // The staging folder goes with the data unless the drop kept it.
    ~cRemoteDragData() override {
        if (!m_keep)
            QDir(m_stage).removeRecursively();
    }
    // The folder is kept past the data's end; the caller takes over its removal.
    QString Keep() {
        m_keep = true;
        return m_stage;
    }
    // Only file URLs are offered.
    QStringList formats() const override { return {QStringLiteral("text/uri-list")}; }
    bool hasFormat(const QString& mime) const override { return mime == QLatin1String("text/uri-list"); }
    bool Fetched() const { return m_fetched; }
    bool Downloaded() const { return m_ok; }

protected:
    // Targets ask for the data while the drag passes over them; the download runs once, at the
    // first request with no mouse button held, which is the drop. A failed download gives an empty
    // list.
    QVariant retrieveData(const QString& mime, QMetaType type) const override {
        if (mime != QLatin1String("text/uri-list"))
            return QMimeData::retrieveData(mime, type);
        if (!m_fetched && QGuiApplication::mouseButtons() == Qt::NoButton) {
            m_fetched = true;
            m_ok = m_fetch();
        }
        // Before the drop the paths are promised; after a failed download there is nothing.
        if (m_fetched && !m_ok)
            return QVariant(QList<QVariant>());
        QList<QVariant> urls;
        for (const QString& p : m_paths)
            urls << QUrl::fromLocalFile(p);
        return QVariant(urls);
    }

private:
    QString m_stage;
    bool m_keep = false;
    QStringList m_paths;
    std::function<bool()> m_fetch;
    mutable bool m_fetched = false;
    mutable bool m_ok = false;
};

} // namespace

// The selection as a marker would name it, and the names it takes locally.
bool fFTPMain::selectionLines(QStringList* lines, QStringList* names) {
    // Needs a logon, an idle session and a staging place; false when nothing valid is selected.
    if (!m_session || m_session->IsSessionBusy() || !m_session->LoggedOn() || m_s.FTPTempDir.isEmpty())
        return false;
    const cFTPList* list = m_session->Listing(m_session->CurrentFolder());
    if (!list)
        return false;
    for (int i : selectedIndexes()) {
        if (i < 0 || i >= list->FileNumb())
            continue;
        const QString name = list->FileName(i);
        // Only names that stay inside the staging folder.
        if (!IsSingleComponent(name)) {
            m_session->LogSkippedName(name);
            continue;
        }
        *names << name;
        if (list->IsFolder(i))
            *lines << folderLine(*list, i);
        else
            *lines << name + u'?' + QString::number(qMax<qint64>(list->FileBytes(i), 0));
    }
    return !lines->isEmpty();
}

// A new uniquely named folder "BIV-" plus six characters under FTPTempDir; autoRemove is off so it
// outlives the QTemporaryDir. Empty when it cannot be made.
QString fFTPMain::newStage() {
    QDir().mkpath(m_s.FTPTempDir);
    QTemporaryDir stage(QDir(m_s.FTPTempDir).filePath(QStringLiteral("BIV-XXXXXX")));
    if (!stage.isValid())
        return {};
    stage.setAutoRemove(false);
    return stage.path();
}

// Succeeds only when the whole batch went through and every name is in the staging folder.
bool fFTPMain::downloadToStage(const QString& stage, const QStringList& lines, const QStringList& names) {
    bool ok = false;
    runTransfer(
        QStringLiteral("Downloading..."), [&] { return m_session->DownloadItems(stage, lines); }, &ok);
    // A batch that stopped or failed hands over nothing.
    if (!ok || !m_session || m_session->BatchFailures() > 0)
        return false;
    for (const QString& n : names)
        if (!QFileInfo::exists(QDir(stage).filePath(n)))
            return false;
    return true;
}

// The local paths of the staged selection; empty, with the staging folder removed, when anything
// fails.
QStringList fFTPMain::StageSelection() {
    QStringList lines, names;
    if (!selectionLines(&lines, &names))
        return {};
    const QString stage = newStage();
    if (stage.isEmpty())
        return {};
    if (!downloadToStage(stage, lines, names)) {
        QDir(stage).removeRecursively(); // what was not handed over goes
        return {};
    }
    QStringList staged;
    for (const QString& n : names)
        staged << QDir(stage).filePath(n);
    return staged;
}

// The previous clipboard copy goes only once the new one is on the clipboard; a failed copy
// removes its own staging folder. The folder of the first staged path is the staging folder.
bool fFTPMain::CopySelectionToClipboard() {
    if (!m_session || m_session->IsSessionBusy() || IsBusy())
        return false;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const QStringList staged = StageSelection();
    const bool ok = !staged.isEmpty() && mmClipFileCopy::CopyFilesToClipboard(staged);
    QApplication::restoreOverrideCursor();
    if (ok) {
        // The copy on the clipboard stays until the clipboard holds something else.
        dropStage(m_clipStage);
        m_clipStage = QFileInfo(staged.first()).absolutePath();
    } else if (!staged.isEmpty()) {
        QDir(QFileInfo(staged.first()).absolutePath()).removeRecursively();
    }
    return ok;
}

// Removes the folder, if any, and clears the name.
void fFTPMain::dropStage(QString& stage) {
    if (!stage.isEmpty())
        QDir(stage).removeRecursively();
    stage.clear();
}

// The staging folder stays while the clipboard still names a file inside it.
void fFTPMain::clipboardChanged() {
    if (m_clipStage.isEmpty())
        return;
    for (const QString& f : mmClipFileCopy::FilesFromData(QApplication::clipboard()->mimeData()))
        if (f.startsWith(m_clipStage + u'/'))
            return;
    dropStage(m_clipStage);
}

// The paths are promised before the download; the download itself waits for the drop. The window
// may be gone by then, which the QPointer checks.
QMimeData* fFTPMain::MakeDragData() {
    QStringList lines, names;
    if (!selectionLines(&lines, &names))
        return nullptr;
    const QString stage = newStage();
    if (stage.isEmpty())
        return nullptr;
    QStringList paths;
    for (const QString& n : names)
        paths << QDir(stage).filePath(n);
    QPointer<fFTPMain> self(this);
    return new cRemoteDragData(stage, paths, [self, stage, lines, names] {
        return self && self->downloadToStage(stage, lines, names);
    });
}

// exec runs until the drag ends; the window or the data may be deleted during it.
void fFTPMain::startDragOut() {
    auto* data = static_cast<cRemoteDragData*>(MakeDragData());
    if (!data)
        return;
    QPointer<cRemoteDragData> guard(data);
    QPointer<QDrag> drag = new QDrag(this);
    drag->setMimeData(data);
    QPointer<fFTPMain> self(this);
    drag->exec(Qt::CopyAction);
    if (!self)
        return;
    // A dropped copy stays until the next drag, as the target may still be copying from
    // it; without a drop (or when its download failed) it goes with the drag.
    if (guard && guard->Fetched() && guard->Downloaded()) {
        dropStage(m_dragStage);
        m_dragStage = guard->Keep();
    }
    // Deleted later, since the drag has only just ended.
    if (drag)
        drag->deleteLater();
}

// true eats the event. Drags are accepted as copies when acceptsDrop allows. A drop stores the
// files and, when it lands on a folder's row, that folder, and the upload question comes by
// tmrOLE.
bool fFTPMain::listMouseEvent(QAbstractItemView* view, QEvent* e) {
    switch (e->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        auto* de = static_cast<QDropEvent*>(e);
        if (acceptsDrop(de->mimeData())) {
            de->setDropAction(Qt::CopyAction);
            de->accept();
        } else {
            de->ignore();
        }
        return true;
    }
    case QEvent::DragLeave:
        return true;
    case QEvent::Drop: {
        auto* de = static_cast<QDropEvent*>(e);
        if (acceptsDrop(de->mimeData())) {
            m_dropList = mmClipFileCopy::FilesFromData(de->mimeData());
            // A drop on a folder's row goes into that folder, as in the panels.
            m_dropFolder.clear();
            const QModelIndex idx = view->indexAt(de->position().toPoint());
            QTreeWidgetItem* item = idx.isValid() ? LV1->topLevelItem(idx.row()) : nullptr;
            const cFTPList* list = m_session->Listing(m_session->CurrentFolder());
            const int i = item ? item->data(0, IndexRole).toInt() : -1;
            if (list && i >= 0 && i < list->FileNumb() && list->IsFolder(i))
                m_dropFolder = list->Path(i);
            de->setDropAction(Qt::CopyAction);
            de->accept();
            tmrOLE.start();
        } else {
            de->ignore();
        }
        return true;
    }
    case QEvent::MouseButtonPress: {
        auto* me = static_cast<QMouseEvent*>(e);
        const QModelIndex idx = view->indexAt(me->position().toPoint());
        QTreeWidgetItem* pressed = idx.isValid() ? LV1->topLevelItem(idx.row()) : nullptr;
        // Kept for rename: the pressed item's index and the folder it belongs to.
        m_pressedIndex = pressed ? pressed->data(0, IndexRole).toInt() : -1;
        m_pressedFolder = m_session ? m_session->CurrentFolder() : QString();
        // A left press on a selected item arms a drag out of the list.
        m_dragArmed = me->button() == Qt::LeftButton && idx.isValid() && me->modifiers() == Qt::NoModifier &&
                      view->selectionModel()->isRowSelected(idx.row(), idx.parent()) &&
                      (!m_session || !m_session->IsSessionBusy());
        m_pressPos = me->position().toPoint();
        if (m_dragArmed) {
            view->setFocus(Qt::MouseFocusReason);
            // Eating the press keeps a multiple selection for the drag, which the view's own
            // handling would reduce to the pressed item.
            return true; // keeps the selection for the drag
        }
        return false;
    }
    case QEvent::MouseMove: {
        auto* me = static_cast<QMouseEvent*>(e);
        // The drag starts once the mouse has moved the system's drag distance from the press,
        // measured as a Manhattan length.
        if (m_dragArmed && (me->buttons() & Qt::LeftButton) &&
            (me->position().toPoint() - m_pressPos).manhattanLength() >= QApplication::startDragDistance()) {
            if (m_session && !m_session->IsSessionBusy())
                startDragOut();
            m_dragArmed = false;
            return true;
        }
        // While armed, moves are eaten, so the view does not start a selection by dragging.
        return m_dragArmed;
    }
    case QEvent::MouseButtonRelease:
        // Still armed means the press ended without a drag: the item pressed becomes the only one
        // selected.
        if (m_dragArmed) {
            m_dragArmed = false;
            // A click on a selected item without a drag selects it alone.
            const QModelIndex idx = view->indexAt(static_cast<QMouseEvent*>(e)->position().toPoint());
            if (idx.isValid())
                view->selectionModel()->setCurrentIndex(idx, QItemSelectionModel::ClearAndSelect |
                                                                 QItemSelectionModel::Rows);
            return false;
        }
        return false;
    default:
        return false;
    }
}
