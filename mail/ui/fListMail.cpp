/*
 * Shows the shared mail list as a sortable list of rows. Each row stores only its message's key,
 * and every action looks the message up again through messageOf. Reload builds the rows and sorts
 * them newest first. updateRow redraws a row's picture, updateTexts refreshes the title, the
 * status text and the Delete button, and updateButtons refreshes the View and client buttons.
 * m_pressed names the row that View acts on, with the current item as the fallback. Viewing writes
 * the message to the shared view file and hands it to a program. Deleting marks the messages and
 * runs the check window. Closing drops the marks, the rows and the view file.
 */
#include "fListMail.h"

#include "fCheckMail.h"
#include "fConfig.h"
#include "icons/mmListViewSort.h"
#include "mBivMailMain.h"
#include "platform/Launcher.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QSaveFile>
#include <QStatusBar>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

// The button is not auto-default, so focusing it never makes it the dialog's default, and Enter
// reaches keyPressEvent, which swallows it.
QPushButton* button(const QString& text, const char* name, QWidget* parent) {
    auto* b = new QPushButton(text, parent);
    b->setObjectName(QLatin1String(name));
    b->setAutoDefault(false);
    return b;
}

// An envelope, filled when unread, red for spam: used when the icon theme has none.
QIcon drawnImage(bool read, bool spam) {
    // The fill is transparent so that only the drawn envelope shows around the icon.
    QPixmap pm(16, 16);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor ink = spam ? QColor(180, 30, 30) : QColor(40, 60, 120);
    p.setPen(QPen(ink, 1.2));
    p.setBrush(read ? QColor(Qt::white) : (spam ? QColor(250, 200, 200) : QColor(250, 230, 120)));
    p.drawRect(QRectF(1.5, 3.5, 13, 9));
    // The two lines meet at the middle, at (8, 9), and draw the flap of the envelope.
    p.drawLine(QPointF(1.5, 3.5), QPointF(8, 9));
    p.drawLine(QPointF(14.5, 3.5), QPointF(8, 9));
    return QIcon(pm);
}

} // namespace

// Spam is tested first, so a read spam message gets "SpamRead" and never "MailRead".
QString fListMail::ImageKey(const cMessage& m) {
    if (m.Spam)
        return m.Read ? QStringLiteral("SpamRead") : QStringLiteral("Spam");
    return m.Read ? QStringLiteral("MailRead") : QStringLiteral("Mail");
}

// The flags are read back from the key's text: "SpamRead" starts with Spam and ends with Read,
// while "Mail" matches neither and counts as unread mail, as does any unknown key.
QIcon fListMail::Image(const QString& key) {
    const bool read = key.endsWith(QLatin1String("Read"));
    const bool spam = key.startsWith(QLatin1String("Spam"));
    const QString theme = spam   ? QStringLiteral("mail-mark-junk")
                          : read ? QStringLiteral("mail-read")
                                 : QStringLiteral("mail-unread");
    // Read and unread spam share the theme's junk picture; the drawn ones tell them apart.
    if (!spam && QIcon::hasThemeIcon(theme))
        return QIcon::fromTheme(theme);
    return drawnImage(read, spam);
}

fListMail::fListMail(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("fListMail"));
    // The window is registered so that mBivMailMain::CloseWindows can close it, together with any
    // dialog open over it.
    mBivMailMain::TrackWindow(this);
    setWindowTitle(tr("New Messages"));
    setModal(true);

    LV = new QTreeWidget(this);
    LV->setObjectName(QStringLiteral("LV"));
    LV->setRootIsDecorated(false);
    LV->setUniformRowHeights(true);
    LV->setSelectionMode(QAbstractItemView::ExtendedSelection);
    LV->setAllColumnsShowFocus(true);
    LV->setContextMenuPolicy(Qt::CustomContextMenu);
    // The label order follows the Column enum, from ColFrom to ColSize, and the enum values are
    // used as column indexes below.
    LV->setHeaderLabels({tr("From"), tr("Subject"), tr("Date"), tr("POP3 Server"), tr("To"), tr("Cc"),
                         tr("Bcc"), tr("Size")});
    LV->setColumnWidth(ColFrom, 150);
    LV->setColumnWidth(ColSubject, 200);
    LV->setColumnWidth(ColDate, 110);
    LV->setColumnWidth(ColServer, 100);
    // The list sorts itself by kind (dates, numbers, texts), not by the view's text
    // order; turning the view's sorting off also makes the header unclickable, so
    // that is switched back on after it.
    LV->setSortingEnabled(false);
    LV->header()->setSectionsClickable(true);
    LV->header()->setSortIndicatorShown(true);

    auto* status = new QStatusBar(this);
    status->setSizeGripEnabled(false);
    sBar = new QLabel(status);
    sBar->setObjectName(QStringLiteral("sBar"));
    sBar->setTextFormat(Qt::PlainText);
    status->addWidget(sBar, 1);

    cmdView = button(tr("&View"), "cmdView", this);
    cmdDelete = button(tr("&Delete"), "cmdDelete", this);
    cmdConfig = button(tr("&Config"), "cmdConfig", this);
    cmdEmailClient = button(tr("&Email client"), "cmdEmailClient", this);
    cmdClose = button(tr("C&lose"), "cmdClose", this);
    auto* buttons = new QHBoxLayout;
    for (QPushButton* b : {cmdView, cmdDelete, cmdConfig, cmdEmailClient})
        buttons->addWidget(b);
    buttons->addStretch();
    buttons->addWidget(cmdClose);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(LV, 1);
    layout->addLayout(buttons);
    layout->addWidget(status);

    // Each action is added to the list, so its shortcut fires only while the list has focus. The
    // same actions are reused as the entries of the context menu.
    auto action = [this](const QString& text, const QKeySequence& key, const char* name) {
        auto* a = new QAction(text, this);
        a->setObjectName(QLatin1String(name));
        a->setShortcut(key);
        a->setShortcutContext(Qt::WidgetShortcut); // the keys work in the list itself
        LV->addAction(a);
        return a;
    };
    mnuSetRead = action(tr("Set Read"), QKeySequence(Qt::CTRL | Qt::Key_R), "mnuSetRead");
    mnuSetNew = action(tr("Set New"), QKeySequence(Qt::CTRL | Qt::Key_N), "mnuSetNew");
    mnuSelectAll = action(tr("Select &All"), QKeySequence(Qt::CTRL | Qt::Key_A), "mnuSelectAll");
    mnuInvert = action(tr("&Invert Selection"), QKeySequence(Qt::CTRL | Qt::Key_I), "mnuInvert");
    connect(mnuSetRead, &QAction::triggered, this, [this] { setRead(true); });
    connect(mnuSetNew, &QAction::triggered, this, [this] { setRead(false); });
    connect(mnuSelectAll, &QAction::triggered, LV, &QTreeWidget::selectAll);
    connect(mnuInvert, &QAction::triggered, this, &fListMail::invertSelection);

    connect(LV->header(), &QHeaderView::sectionClicked, this, &fListMail::onHeaderClicked);
    connect(LV, &QTreeWidget::customContextMenuRequested, this, &fListMail::onContextMenu);
    // Both pressing a row and moving the current item set m_pressed, so the row that View acts on
    // follows both the mouse and the keyboard.
    connect(LV, &QTreeWidget::itemPressed, this, [this](QTreeWidgetItem* item) {
        m_pressed = item;
        updateButtons();
    });
    connect(LV, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* item) {
        m_pressed = item;
        updateButtons();
    });
    // Selection changes update only the selected count and the Delete button; the View button
    // follows the pressed row instead.
    connect(LV, &QTreeWidget::itemSelectionChanged, this, &fListMail::updateTexts);
    // Double-clicking goes through the View button's state, so a message known only by its header
    // is not opened.
    connect(LV, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item) {
        m_pressed = item;
        if (cmdView->isEnabled())
            onView();
    });
    connect(cmdView, &QPushButton::clicked, this, &fListMail::onView);
    connect(cmdDelete, &QPushButton::clicked, this, &fListMail::onDelete);
    connect(cmdConfig, &QPushButton::clicked, this, &fListMail::onConfig);
    connect(cmdEmailClient, &QPushButton::clicked, this, &fListMail::onEmailClient);
    // Close accepts the dialog, and done then does the cleanup.
    connect(cmdClose, &QPushButton::clicked, this, &fListMail::accept);
    resize(760, 400);
}

// The rows are rebuilt each time the window is shown, so they match the mail list as it is at that
// moment.
int fListMail::exec() {
    Reload();
    mBivMailMain::PrepareWindow(this);
    return QDialog::exec();
}

void fListMail::done(int r) {
    // Marks not carried out are dropped, and the viewed message goes with the window.
    for (const auto& m : mBivMailMain::MailList().Items())
        m->Delete = false;
    // m_pressed is cleared before clear() deletes the items, so it never points at a deleted row.
    m_pressed = nullptr;
    LV->clear();
    QFile::remove(mBivMailMain::ViewFile());
    QDialog::done(r);
}

// Callers test the result, because updateRow treats Find as able to return null; a null item gives
// null directly.
cMailList::Ptr fListMail::messageOf(QTreeWidgetItem* item) const {
    return item ? mBivMailMain::MailList().Find(item->data(0, KeyRole).toString()) : nullptr;
}

void fListMail::Reload() {
    m_pressed = nullptr;
    LV->clear();
    QList<QTreeWidgetItem*> rows;
    for (const auto& m : mBivMailMain::MailList().Items()) {
        auto* item = new QTreeWidgetItem;
        // Header texts are the sender's: shown as they are, never as markup (a tree
        // item shows plain text).
        item->setText(ColFrom, m->From.trimmed());
        item->setText(ColSubject, m->Subject.trimmed());
        item->setText(ColDate, m->SendDate.trimmed());
        item->setText(ColServer, m->Server);
        item->setText(ColTo, m->MessageTo.trimmed());
        item->setText(ColCc, m->CC.trimmed());
        item->setText(ColBcc, m->BCC.trimmed());
        // The size comes from the raw bytes when they are kept, otherwise from the UTF-8 length of
        // the text; for example, a text "é" with no raw bytes counts as 2.
        const qint64 bytes = m->RawBytes().isEmpty() ? m->MessageRaw().toUtf8().size() : m->RawBytes().size();
        // The locale-formatted text, such as "12,345", is for display only; sorting uses the
        // number stored a few lines below.
        item->setText(ColSize, QLocale().toString(bytes));
        item->setTextAlignment(ColSize, Qt::AlignRight | Qt::AlignVCenter);
        item->setData(0, KeyRole, m->Key());
        if (m->SendDateTime.isValid())
            mmListViewSort::SetSortValue(item, ColDate, m->SendDateTime);
        mmListViewSort::SetSortValue(item, ColSize, bytes);
        rows << item;
        // A row's picture can be set before the row joins the list, because updateRow needs only
        // the item's key data.
        updateRow(item);
    }
    LV->addTopLevelItems(rows);
    // A fresh list shows the newest message first.
    sortBy(ColDate, mmListViewSort::kDescending);
    // The first row is selected and pressed, so View and Delete work at once without a click.
    if (QTreeWidgetItem* first = LV->topLevelItem(0)) {
        LV->setCurrentItem(first);
        first->setSelected(true);
        m_pressed = first;
    }
    updateTexts();
    updateButtons();
}

void fListMail::updateRow(QTreeWidgetItem* item) {
    const auto m = mBivMailMain::MailList().Find(item->data(0, KeyRole).toString());
    if (!m)
        return;
    const QString key = ImageKey(*m);
    // The picture key is kept in the item next to its icon.
    item->setData(0, ImageRole, key);
    item->setIcon(0, Image(key));
}

// Counts are taken over the whole mail list, not over the visible rows. For example, 5 messages
// with 2 unread give the title "5 MAILS (2 NEW MAILS)", with toUpper also applied to the
// translated words.
void fListMail::updateTexts() {
    const cMailList& list = mBivMailMain::MailList();
    qsizetype unread = 0;
    for (const auto& m : list.Items())
        if (!m->Read)
            ++unread;
    setWindowTitle(
        (QString::number(list.Count()) + tr(" mails ") + "(" + QString::number(unread) + tr(" new mails)"))
            .toUpper());
    sBar->setText(QString::number(LV->selectedItems().size()) + tr(" emails are selected"));
    cmdDelete->setEnabled(!LV->selectedItems().isEmpty());
}

void fListMail::updateButtons() {
    const MailSettings& s = mBivMailMain::Settings();
    // The client button needs a path that names an existing file; whether that file can actually
    // run is not checked here.
    const bool client = !s.MailClientPath.isEmpty() && QFileInfo(s.MailClientPath).isFile();
    // Viewing needs the message itself, not only its header and first line; whether a
    // program can show it is found out when asked.
    const auto m = messageOf(m_pressed ? m_pressed : LV->currentItem());
    cmdView->setEnabled(m && m->Whole);
    cmdEmailClient->setEnabled(client);
}

void fListMail::sortBy(int column, int order) {
    m_sortColumn = column;
    m_sortOrder = order;
    // The date column sorts by date values and the size column by numbers; every other column
    // sorts as text.
    const int kind = column == ColDate   ? mmListViewSort::kDate
                     : column == ColSize ? mmListViewSort::kNumber
                                         : mmListViewSort::kText;
    mmListViewSort::SortListView(LV, column, kind, order);
    LV->header()->setSectionsClickable(true); // the sort turned the view's own sorting off
    LV->header()->setSortIndicator(column, order == mmListViewSort::kAscending ? Qt::AscendingOrder
                                                                               : Qt::DescendingOrder);
}

// Clicking the column that is already sorted ascending flips it to descending. Any other click
// sorts ascending, whether on a new column or on the current column while it is descending. For
// example, after Reload, a click on Date gives oldest first.
void fListMail::onHeaderClicked(int column) {
    const int order = column == m_sortColumn && m_sortOrder == mmListViewSort::kAscending
                          ? mmListViewSort::kDescending
                          : mmListViewSort::kAscending;
    sortBy(column, order);
}

void fListMail::onContextMenu(const QPoint& pos) {
    // A right-click on an empty area shows no menu.
    QTreeWidgetItem* item = LV->itemAt(pos);
    if (!item)
        return;
    // A right-click on an unselected row makes that row the only selection. A right-click on a
    // selected row keeps the whole selection, so the menu acts on all selected rows.
    if (!item->isSelected()) {
        LV->clearSelection();
        item->setSelected(true);
    }
    // NoUpdate moves the current item without changing the selection that was just set.
    LV->setCurrentItem(item, 0, QItemSelectionModel::NoUpdate);
    m_pressed = item;
    QMenu menu(this);
    menu.setObjectName(QStringLiteral("mnuList"));
    menu.addActions({mnuSetRead, mnuSetNew, mnuSelectAll, mnuInvert});
    menu.exec(LV->viewport()->mapToGlobal(pos));
}

// The change applies to every selected row, not only to the pressed one.
void fListMail::setRead(bool read) {
    for (QTreeWidgetItem* item : LV->selectedItems()) {
        if (auto m = messageOf(item)) {
            m->Read = read;
            updateRow(item);
        }
    }
    updateTexts();
}

void fListMail::invertSelection() {
    for (int i = 0; i < LV->topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = LV->topLevelItem(i);
        item->setSelected(!item->isSelected());
    }
}

void fListMail::keyPressEvent(QKeyEvent* e) {
    // Enter in the list is no reason to close the window.
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
        e->accept();
        return;
    }
    QDialog::keyPressEvent(e);
}

bool fListMail::openMessage(const QString& path) {
    // The mail program chosen in the settings, else the desktop's program for mail files.
    const QFileInfo client(mBivMailMain::Settings().MailClientPath);
    // The chosen program is started detached, with the file as its only argument and the program's
    // own folder as its working directory. If it is missing, not executable or fails to start, the
    // desktop association is tried. The function returns false only when both fail.
    if (!client.filePath().isEmpty() && client.isFile() && client.isExecutable() &&
        QProcess::startDetached(client.absoluteFilePath(), {path}, client.absolutePath()))
        return true;
    return biv::Launcher::hasAssociation(path) && biv::Launcher::openPath(path);
}

void fListMail::onView() {
    QTreeWidgetItem* item = m_pressed ? m_pressed : LV->currentItem();
    auto m = messageOf(item);
    if (!m || !m->Whole)
        return;
    auto warn = [this](const QString& text) {
        // Not waited for: nothing follows it.
        auto* box = new QMessageBox(QMessageBox::Warning, windowTitle(), text, QMessageBox::Ok, this);
        box->setTextFormat(Qt::PlainText);
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->open();
    };
    const QString path = mBivMailMain::ViewFile();
    // QSaveFile writes to a temporary file and replaces the view file only on commit, so a failed
    // write leaves the previous file untouched.
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly)) {
        warn(f.errorString());
        return;
    }
    // Only the owner may read or write the copy of the message.
    f.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    // The bytes as the server sent them: the message's own header names their charset.
    f.write(m->RawBytes().isEmpty() ? m->MessageRaw().toUtf8() : m->RawBytes());
    if (!f.commit()) {
        warn(f.errorString());
        return;
    }
    if (!openMessage(path)) {
        warn(tr("No program can show the message. Choose a \"Default email client\" under Config, or set "
                "the desktop's program for mail files (message/rfc822)."));
        return;
    }
    // The message counts as read only after a program has accepted the file.
    m->Read = true;
    updateRow(item);
    updateTexts();
}

void fListMail::onDelete() {
    const QList<QTreeWidgetItem*> selected = LV->selectedItems();
    if (selected.isEmpty())
        return;
    QMessageBox box(QMessageBox::Question, windowTitle(),
                    tr("Delete ") + QString::number(selected.size()) + tr(" emails?"),
                    QMessageBox::Yes | QMessageBox::No, this);
    box.setTextFormat(Qt::PlainText);
    if (box.exec() != QMessageBox::Yes)
        return;
    // Here the messages are only marked; the deletion on the servers happens in the check window,
    // and done clears any mark left behind.
    for (QTreeWidgetItem* item : selected)
        if (auto m = messageOf(item))
            m->Delete = true;
    // The check runs as a modal window, and this window may be closed and deleted during it, so
    // Reload runs only if the window still exists.
    QPointer<fListMail> self(this);
    mBivMailMain::RunCheckWindow(this);
    if (self)
        self->Reload();
}

void fListMail::onConfig() {
    QPointer<fListMail> self(this);
    // The settings window has no Qt parent; it is tied to this window only as a transient window,
    // and the QPointer shows whether it was deleted while it was open.
    QPointer<fConfig> config = new fConfig;
    mBivMailMain::SetOwner(config, this);
    config->exec();
    const bool canceled = !config || config->Canceled();
    delete config.data();
    // The rows are rebuilt only after OK, which can change the mail client path that the buttons
    // depend on.
    if (self && !canceled)
        self->Reload();
}

void fListMail::onEmailClient() {
    const QString program = mBivMailMain::Settings().MailClientPath;
    // The client is started with no arguments, and a failed start is ignored.
    if (!program.isEmpty() && QFileInfo(program).isFile())
        QProcess::startDetached(program, {});
}
