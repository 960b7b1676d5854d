/*
 * Implements the site manager: a QTreeWidget whose items carry each node's key, icon numbers and a
 * tag string in custom data roles, beside a form that shows the current node's tag through
 * SiteFields. load builds the tree from the site file or from the default tree. Selecting a node
 * calls showNode to fill and enable the form, and storeNode writes the form back into the selected
 * node's tag only when save runs. save walks the tree into SiteNode records for WriteSiteFile,
 * while connectClicked copies the form into the shared FTPSettings and accepts.
 */
#include "fFTPSites.h"

#include "encode/mmEncrypt.h"
#include "fFTPQuick.h"
#include "icons/mmFileIcon.h"
#include "icons/mmFormStyle.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {
// Custom roles for the node's key, icon number, selected-icon number and tag, all kept in column 0
// beside the display text.
constexpr int KeyRole = Qt::UserRole + 1;
constexpr int ImageRole = Qt::UserRole + 2;
constexpr int SelImageRole = Qt::UserRole + 3;
constexpr int TagRole = Qt::UserRole + 4;

// Sites are told apart from folders only by their icon number; a null item is not a site.
bool isSite(const QTreeWidgetItem* n) {
    return n && n->data(0, ImageRole).toInt() == kImageSite;
}

// Any icon number other than the three known ones, such as the 0 of the default root, gets the
// server icon.
QIcon imageFor(int image) {
    switch (image) {
    case kImageFolder:
        return mmFileIcon::IconForName(QStringLiteral("folder"));
    case kImageFolderOpen:
        return mmFileIcon::IconForName(QStringLiteral("folder-open"));
    case kImageSite:
        return mmFileIcon::IconForName(QStringLiteral("computer"));
    default:
        return mmFileIcon::IconForName(QStringLiteral("network-server"));
    }
}
} // namespace

fFTPSites::fFTPSites(FTPSettings& settings, QWidget* parent) : QDialog(parent), m_s(settings) {
    setObjectName(QStringLiteral("fFTPSites"));
    setWindowTitle(QStringLiteral("FTP Site Configuration"));
    TV1 = new QTreeWidget(this);
    TV1->setObjectName(QStringLiteral("TV1"));
    TV1->setHeaderHidden(true);
    TV1->setMinimumWidth(220);
    auto mk = [this](const char* name) {
        auto* e = new QLineEdit(this);
        e->setObjectName(QLatin1String(name));
        return e;
    };
    txtName = mk("txtName");
    txtHost = mk("txtHost");
    txtUser = mk("txtUser");
    txtPassword = mk("txtPassword");
    txtFolder = mk("txtFolder");
    txtPort = mk("txtPort");
    txtWait = mk("txtWait");
    txtWait->setToolTip(QStringLiteral("Waiting Time for FTP command response"));
    txtKeyFile = mk("txtKeyFile");
    txtKeyFile->setPlaceholderText(QStringLiteral("~/.ssh/id_* and the SSH agent"));
    auto box = [this](const char* name, const char* text) {
        auto* c = new QCheckBox(QLatin1String(text), this);
        c->setObjectName(QLatin1String(name));
        return c;
    };
    chkAnonymous = box("chkAnonymous", "Anonymous");
    chkSavePassword = box("chkSavePassword", "Save password");
    chkPassive = box("chkPassive", "Passive mode");
    cmbProtocol = new QComboBox(this);
    cmbProtocol->setObjectName(QStringLiteral("cmbProtocol"));
    cmbProtocol->addItems(ProtocolTexts());
    // The starting protocol for the empty form; WireProtocolChoice below records this index as its
    // previous value.
    cmbProtocol->setCurrentIndex(FTPSettings::ExplicitIfOffered);
    cmbCharset = new QComboBox(this);
    cmbCharset->setObjectName(QStringLiteral("cmbCharset"));
    cmbCharset->addItems(CharsetNames());
    cmbCharset->setToolTip(QStringLiteral("How the server spells file names"));
    auto button = [this](const char* name, const char* text) {
        auto* b = new QPushButton(QLatin1String(text), this);
        b->setObjectName(QLatin1String(name));
        b->setAutoDefault(false);
        return b;
    };
    cmdNewFolder = button("cmdNewFolder", "New &Folder");
    cmdNewSite = button("cmdNewSite", "New &Site");
    cmdDelete = button("cmdDelete", "&Delete");
    cmdSave = button("cmdSave", "&Save");
    cmdSave->setToolTip(QStringLiteral("All FTP accounts are stored in the file FTPSite.dat."));
    cmdConnect = button("cmdConnect", "&Connect");
    cmdCancel = button("cmdCancel", "Ca&ncel");
    cmdHelp = button("cmdHelp", "&Help");

    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Name"), txtName);
    form->addRow(QStringLiteral("Connect to"), txtHost);
    form->addRow(QStringLiteral("User name"), txtUser);
    form->addRow(QStringLiteral("Password"), txtPassword);
    form->addRow(QStringLiteral("Remote folder"), txtFolder);
    auto* boxes = new QHBoxLayout;
    boxes->addWidget(chkAnonymous);
    boxes->addWidget(chkSavePassword);
    boxes->addWidget(chkPassive);
    form->addRow(boxes);
    form->addRow(QStringLiteral("Protocol"), cmbProtocol);
    form->addRow(QStringLiteral("Character set"), cmbCharset);
    form->addRow(QStringLiteral("Remote port"), txtPort);
    form->addRow(QStringLiteral("Key file (SFTP)"), txtKeyFile);
    form->addRow(QStringLiteral("Waiting time (sec)"), txtWait);
    auto* treeButtons = new QHBoxLayout;
    treeButtons->addWidget(cmdNewFolder);
    treeButtons->addWidget(cmdNewSite);
    treeButtons->addWidget(cmdDelete);
    auto* left = new QVBoxLayout;
    left->addWidget(TV1);
    left->addLayout(treeButtons);
    auto* right = new QVBoxLayout;
    right->addLayout(form);
    right->addStretch();
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(cmdHelp);
    buttons->addStretch();
    buttons->addWidget(cmdSave);
    buttons->addWidget(cmdConnect);
    buttons->addWidget(cmdCancel);
    right->addLayout(buttons);
    auto* top = new QHBoxLayout(this);
    top->addLayout(left, 2);
    top->addLayout(right, 3);

    // Unlike the quick dialog, edits to the name and the key file also rerun check.
    for (QLineEdit* e : {txtName, txtHost, txtUser, txtPassword, txtFolder, txtPort, txtWait, txtKeyFile})
        connect(e, &QLineEdit::textChanged, this, &fFTPSites::check);
    // The character set is FTP-only here too, so it is disabled while SFTP is chosen.
    WireProtocolChoice(cmbProtocol, txtPort, txtKeyFile, {chkAnonymous, chkPassive, cmbCharset});
    connect(txtUser, &QLineEdit::editingFinished, this, [this] {
        // Ignored until load has finished.
        if (m_loaded)
            chkAnonymous->setChecked(
                txtUser->text().trimmed().compare(QLatin1String("anonymous"), Qt::CaseInsensitive) == 0);
    });
    connect(chkAnonymous, &QCheckBox::clicked, this,
            [this](bool on) { ApplyAnonymous(on, txtUser, txtPassword); });
    connect(TV1, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* cur) { showNode(cur); });
    // The root, which has no parent, and the sites keep their icons; only folders switch between
    // open and closed.
    connect(TV1, &QTreeWidget::itemExpanded, this, [](QTreeWidgetItem* n) {
        if (!isSite(n) && n->parent())
            n->setIcon(0, imageFor(kImageFolderOpen));
    });
    connect(TV1, &QTreeWidget::itemCollapsed, this, [](QTreeWidgetItem* n) {
        if (!isSite(n) && n->parent())
            n->setIcon(0, imageFor(kImageFolder));
    });
    connect(cmdNewFolder, &QPushButton::clicked, this, &fFTPSites::newFolder);
    connect(cmdNewSite, &QPushButton::clicked, this, &fFTPSites::newSite);
    connect(cmdDelete, &QPushButton::clicked, this, &fFTPSites::deleteNode);
    connect(cmdSave, &QPushButton::clicked, this, &fFTPSites::save);
    connect(cmdConnect, &QPushButton::clicked, this, &fFTPSites::connectClicked);
    // A double click on a site connects to it, as "&Connect" would.
    connect(TV1, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* node) {
        // Connect must also be visible, so a dialog with SetConnectVisible(false) never connects
        // from the tree.
        if (node && isSite(node) && cmdConnect->isVisible() && cmdConnect->isEnabled())
            cmdConnect->click();
    });
    connect(cmdCancel, &QPushButton::clicked, this, [this] {
        Canceled = true;
        reject();
    });
    connect(cmdHelp, &QPushButton::clicked, this, [this] {
        QMessageBox box(
            QMessageBox::Information, windowTitle(),
            QStringLiteral("1. Passwords are stored as encrypted text for the password protection.\n"
                           "2. All FTP site details are stored in FTPSite.dat of the system folder.\n"),
            QMessageBox::Ok, this);
        box.setTextFormat(Qt::PlainText);
        box.exec();
    });
    load();
}

void fFTPSites::SetConnectVisible(bool on) {
    cmdConnect->setVisible(on);
}

void fFTPSites::load() {
    if (!m_s.HostFontName.isEmpty()) {
        QFont f = font();
        f.setFamily(m_s.HostFontName);
        setFont(f);
    }
    txtPort->setText(QString::number(m_s.FTPPort));
    txtWait->setText(QString::number(m_s.FTPWaitTime));
    bool exists = false;
    // A missing file gives the default tree; a file that exists but cannot be read or parsed gives
    // an empty tree.
    QList<SiteNode> nodes = ReadSiteFile(SiteFilePath(), &exists);
    if (!exists)
        nodes = DefaultSiteTree();
    TV1->clear();
    for (const SiteNode& n : std::as_const(nodes)) {
        // Keys are unique: a repeated key would make later nodes land in the wrong place.
        if (n.Key.isEmpty() || findKey(n.Key))
            continue;
        // A parent is looked for only among nodes already added, so a node listed before its
        // parent, or with an unknown parent key, becomes top-level. save writes parents before
        // children to keep this order.
        QTreeWidgetItem* parent = n.KeyParent.isEmpty() ? nullptr : findKey(n.KeyParent);
        addNode(parent, n);
    }
    // Only the first top-level item is expanded and selected. With an empty tree nothing is
    // selected, and showNode gets null, which clears and disables the form.
    if (QTreeWidgetItem* first = TV1->topLevelItem(0)) {
        first->setExpanded(true);
        TV1->setCurrentItem(first);
    }
    showNode(TV1->currentItem());
    // Connect starts disabled even if showNode's check enabled it; the next check, on an edit or a
    // new selection, decides again.
    cmdConnect->setEnabled(false);
    Canceled = false;
    m_loaded = true;
}

void fFTPSites::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    mmFormStyle::CenterForm(this, parentWidget());
}

// Children are re-sorted by text after each insert, so sibling order is alphabetical whatever the
// file order; top-level items keep their insertion order.
QTreeWidgetItem* fFTPSites::addNode(QTreeWidgetItem* parent, const SiteNode& n) {
    auto* item = new QTreeWidgetItem;
    item->setText(0, n.Text);
    item->setData(0, KeyRole, n.Key);
    item->setData(0, ImageRole, n.Image);
    item->setData(0, SelImageRole, n.SelectedImage);
    item->setData(0, TagRole, n.Tag);
    item->setIcon(0, imageFor(n.Image));
    if (parent) {
        parent->addChild(item);
        parent->sortChildren(0, Qt::AscendingOrder);
    } else {
        TV1->addTopLevelItem(item);
    }
    return item;
}

// Walks every item, collapsed ones included, and returns the first match; the work grows with the
// tree, and load repeats it for each node.
QTreeWidgetItem* fFTPSites::findKey(const QString& key) const {
    for (QTreeWidgetItemIterator it(TV1); *it; ++it)
        if ((*it)->data(0, KeyRole).toString() == key)
            return *it;
    return nullptr;
}

// Compares the display text exactly, letter case included, across the whole tree.
bool fFTPSites::hasText(const QString& text) const {
    for (QTreeWidgetItemIterator it(TV1); *it; ++it)
        if ((*it)->text(0) == text)
            return true;
    return false;
}

// Counts every item in the tree at all depths.
int fFTPSites::nodeCount() const {
    int n = 0;
    for (QTreeWidgetItemIterator it(TV1); *it; ++it)
        ++n;
    return n;
}

void fFTPSites::showNode(QTreeWidgetItem* node) {
    const bool site = isSite(node);
    txtName->setText(node ? node->text(0) : QString());
    // Top-level nodes, and an empty selection, cannot be renamed.
    txtName->setReadOnly(!node || !node->parent());
    if (site) {
        const SiteFields f = SiteFields::FromTag(node->data(0, TagRole).toString());
        txtHost->setText(f.Server);
        txtUser->setText(f.User);
        // The tag keeps the password scrambled. An anonymous site with no stored password shows
        // the default anonymous password, in clear.
        QString password = UnscramblePassword(f.Password, SiteFileScrambleKey());
        if (f.Anonymous && password.isEmpty())
            password = QString::fromLatin1(kDefaultAnonPassword);
        txtPassword->setText(password);
        txtPassword->setEchoMode(f.Anonymous ? QLineEdit::Normal : QLineEdit::Password);
        txtFolder->setText(f.Folder);
        chkAnonymous->setChecked(f.Anonymous);
        chkSavePassword->setChecked(f.SavePassword);
        chkPassive->setChecked(f.Passive);
        // The protocol is set before the port, because its change signal may rewrite the port to
        // the protocol default; the stored port then replaces that.
        cmbProtocol->setCurrentIndex(f.Protocol);
        txtPort->setText(f.Port);
        txtWait->setText(f.WaitTime);
        txtKeyFile->setText(f.KeyFile);
        showCharset(f.Charset);
    } else {
        for (QLineEdit* e : {txtHost, txtUser, txtPassword, txtFolder, txtPort, txtWait, txtKeyFile})
            e->clear();
        chkAnonymous->setChecked(false);
        chkSavePassword->setChecked(false);
        chkPassive->setChecked(false);
        // An empty name selects the first entry, UTF-8.
        showCharset({});
    }
    // The protocol combo's enabled state is set here before SyncProtocolChoice reads it. For
    // folders, this means the key file and character set end up disabled too; for SFTP sites, the
    // FTP-only boxes are disabled again.
    for (QWidget* w :
         std::initializer_list<QWidget*>{txtHost, txtUser, txtPassword, txtFolder, txtPort, txtWait,
                                         chkAnonymous, chkSavePassword, chkPassive, cmbProtocol})
        w->setEnabled(site);
    SyncProtocolChoice(cmbProtocol, txtKeyFile, {chkAnonymous, chkPassive, cmbCharset});
    check();
}

void fFTPSites::showCharset(const QString& name) {
    const QString set = name.isEmpty() ? CharsetNames().first() : name;
    // MatchFixedString compares without letter case, so "utf-8" from the file selects UTF-8.
    int i = cmbCharset->findText(set, Qt::MatchFixedString);
    if (i < 0) { // a set written by hand into the file stays as it is
        cmbCharset->addItem(set);
        i = cmbCharset->count() - 1;
    }
    cmbCharset->setCurrentIndex(i);
}

QString fFTPSites::chosenCharset() const {
    // UTF-8 is kept as an empty field, as sites made before the choice existed have it.
    const QString set = cmbCharset->currentText();
    // Any other entry, including one that showCharset added, is returned as shown.
    return set.compare(CharsetNames().first(), Qt::CaseInsensitive) == 0 ? QString() : set;
}

void fFTPSites::check() {
    // Unlike the quick dialog, no password is needed, but the site must have a name; Connect is
    // enabled only while a site node is selected.
    const bool ok = isSite(TV1->currentItem()) && HostNameOk(txtHost->text().trimmed()) &&
                    !txtName->text().trimmed().isEmpty() && !txtUser->text().trimmed().isEmpty() &&
                    PositiveNumber(txtPort->text(), 65535) && PositiveNumber(txtWait->text());
    cmdConnect->setEnabled(ok);
}

void fFTPSites::storeNode(QTreeWidgetItem* node) {
    if (!node)
        return;
    const QString name = txtName->text().trimmed();
    // The top-level node keeps its name, and an empty name leaves the node as it is; a rename
    // re-sorts the siblings.
    if (node->parent() && !name.isEmpty() && name != node->text(0)) {
        node->setText(0, name);
        node->parent()->sortChildren(0, Qt::AscendingOrder);
    }
    // Folders have only a name; the site fields go into the tag below.
    if (!isSite(node))
        return;
    SiteFields f;
    f.Server = txtHost->text().trimmed();
    f.User = txtUser->text().trimmed();
    // Stored scrambled with the site-file key, the same key that showNode unscrambles with.
    f.Password = ScramblePassword(txtPassword->text().trimmed(), SiteFileScrambleKey());
    f.Folder = txtFolder->text().trimmed();
    f.Anonymous = chkAnonymous->isChecked();
    f.SavePassword = chkSavePassword->isChecked();
    f.Passive = chkPassive->isChecked();
    f.Port = txtPort->text().trimmed();
    f.WaitTime = txtWait->text().trimmed();
    f.Protocol = cmbProtocol->currentIndex();
    f.KeyFile = txtKeyFile->text().trimmed();
    // The trusted certificate stays with the site while it names the same server.
    const SiteFields before = SiteFields::FromTag(node->data(0, TagRole).toString());
    if (before.Server == f.Server)
        f.Fingerprint = before.Fingerprint;
    // UTF-8 comes back as an empty charset, which ToTag then omits.
    f.Charset = chosenCharset();
    const QString tag = f.ToTag();
    if (tag.size() > 16)
        node->setData(0, TagRole, tag);
}

// No selection, or a site at top level, gives null, and the callers then add nothing.
QTreeWidgetItem* fFTPSites::newNodeParent() const {
    QTreeWidgetItem* sel = TV1->currentItem();
    return !sel ? nullptr : isSite(sel) ? sel->parent() : sel;
}

void fFTPSites::newFolder() {
    QTreeWidgetItem* sel = TV1->currentItem();
    QTreeWidgetItem* parent = newNodeParent();
    if (!parent)
        return;
    // The number starts past the node count and climbs until the key is free. With the ten default
    // nodes, the first new folder is "_New Folder11", or "_New Folder12" if that key exists.
    int n = nodeCount() + 1;
    while (findKey(QStringLiteral("_New Folder%1").arg(n)))
        ++n;
    const QString name = QStringLiteral("_New Folder%1").arg(n);
    // Text and key are the same string, and the new folder is not selected.
    addNode(parent, SiteNode{name, name, QString(), kImageFolder, kImageFolderOpen, QString()});
    sel->setExpanded(true);
}

void fFTPSites::newSite() {
    QTreeWidgetItem* parent = newNodeParent();
    if (!parent)
        return;
    // Numbered from 1, as the user counts the sites made, not from the number of nodes.
    int n = 1;
    // Both keys and texts are checked, so a site renamed to "_New Site1" also blocks that number.
    // With "_New Site1" present, the next is "_New Site2".
    while (findKey(QStringLiteral("_New Site%1").arg(n)) || hasText(QStringLiteral("_New Site%1").arg(n)))
        ++n;
    const QString name = QStringLiteral("_New Site%1").arg(n);
    // A new site starts with the anonymous user and the scrambled default site password; its other
    // fields keep the starting values of SiteFields.
    SiteFields f;
    f.User = QStringLiteral("anonymous");
    f.Password = ScramblePassword(QString::fromLatin1(kSiteDefaultPassword), SiteFileScrambleKey());
    QTreeWidgetItem* item = addNode(parent, SiteNode{name, name, QString(), kImageSite, 0, f.ToTag()});
    parent->setExpanded(true);
    // Selecting the new site runs showNode, which fills the form from this tag.
    TV1->setCurrentItem(item);
}

void fFTPSites::TvDelete(QTreeWidgetItem* node) {
    if (!node)
        return;
    // Always takes the first child, since each deletion moves the remaining children down.
    while (node->childCount() > 0)
        TvDelete(node->child(0));
    delete node;
}

void fFTPSites::deleteNode() {
    QTreeWidgetItem* node = TV1->currentItem();
    // Top-level nodes cannot be deleted.
    if (!node || !node->parent())
        return;
    QTreeWidgetItem* parent = node->parent();
    const int i = parent->indexOfChild(node);
    // The selection moves before the delete, so currentItemChanged never reports a deleted item.
    // It goes to the next sibling if there is one, otherwise to the parent; deleting the last of
    // three children selects the folder.
    QTreeWidgetItem* next = i + 1 < parent->childCount() ? parent->child(i + 1) : parent;
    TV1->setCurrentItem(next);
    TvDelete(node);
}

void fFTPSites::save() {
    // Only the selected node's form is stored; the rest of the tree is written as it stands.
    storeNode(TV1->currentItem());
    QList<SiteNode> nodes;
    // Depth-first pre-order, so each parent is written before its children, which load needs to
    // rebuild the nesting.
    std::function<void(QTreeWidgetItem*)> walk = [&](QTreeWidgetItem* n) {
        SiteNode s;
        s.Text = n->text(0);
        s.Key = n->data(0, KeyRole).toString();
        s.KeyParent = n->parent() ? n->parent()->data(0, KeyRole).toString() : QString();
        s.Image = n->data(0, ImageRole).toInt();
        s.SelectedImage = n->data(0, SelImageRole).toInt();
        s.Tag = n->data(0, TagRole).toString();
        if (s.Image == kImageSite) {
            SiteFields f = SiteFields::FromTag(s.Tag);
            // A site without "Save password" loses its password both in the file and in the tree
            // item, so it is no longer shown when the site is selected again.
            if (!f.SavePassword && !f.Password.isEmpty()) {
                f.Password.clear();
                s.Tag = f.ToTag();
                n->setData(0, TagRole, s.Tag);
            }
        }
        nodes << s;
        for (int i = 0; i < n->childCount(); ++i)
            walk(n->child(i));
    };
    for (int i = 0; i < TV1->topLevelItemCount(); ++i)
        walk(TV1->topLevelItem(i));
    // The tree keeps its state whether or not the write succeeds.
    if (!WriteSiteFile(SiteFilePath(), nodes)) {
        QMessageBox box(QMessageBox::Warning, windowTitle(),
                        QStringLiteral("The sites could not be saved in ") + SiteFilePath() + u'.',
                        QMessageBox::Ok, this);
        box.setTextFormat(Qt::PlainText);
        box.exec();
    }
}

void fFTPSites::connectClicked() {
    // Copies the form rather than the stored tag, so unsaved edits are used for this connection
    // without reaching the site file.
    m_s.FTPHost = txtHost->text().trimmed();
    m_s.FTPUser = txtUser->text().trimmed();
    m_s.FTPPassword = txtPassword->text().trimmed();
    m_s.FTPFolder = txtFolder->text().trimmed();
    m_s.FTPPort = txtPort->text().trimmed().toInt();
    m_s.FTPWaitTime = txtWait->text().trimmed().toInt();
    m_s.FTPPassive = chkPassive->isChecked();
    m_s.FTPProtocol = cmbProtocol->currentIndex();
    m_s.FTPKeyFile = txtKeyFile->text().trimmed();
    // The certificate trusted for this site, when it still names that server.
    QTreeWidgetItem* node = TV1->currentItem();
    const SiteFields stored = SiteFields::FromTag(node ? node->data(0, TagRole).toString() : QString());
    m_s.FTPTrustedFingerprint = stored.Server == m_s.FTPHost ? stored.Fingerprint : QString();
    // SFTP names are bytes shown as they come: no set applies.
    m_s.FTPCharset = IsSftpChoice(cmbProtocol) ? QString() : chosenCharset();
    // Keeps the node's key, the key by which StoreSiteFingerprint and StoreSiteCharset find the
    // site again in the file.
    m_s.FTPSiteKey = node ? node->data(0, KeyRole).toString() : QString();
    Canceled = false;
    accept();
}
