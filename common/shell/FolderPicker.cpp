/*
 * Builds a folder chooser as a tree of the namespace whose nodes are loaded lazily. Each tree item
 * keeps its absolute item-ID list as bytes, and its children are enumerated only the first time it
 * is expanded or walked through. selectPath opens the tree level by level toward a path. updateOk
 * keeps OK enabled only for an acceptable current item. BrowseForFolder runs the dialog modally
 * and returns the selected list, or an empty one on cancel.
 */
#include "FolderPicker.h"

#include "icons/mmFileIcon.h"
#include "icons/mmFormStyle.h"

#include "platform/Namespace.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

using namespace biv;

namespace {
// These are the item data roles. The first holds the node's serialized absolute ID list; the
// second is a flag set once its children are loaded, so fill never adds them twice.
constexpr int PidlRole = Qt::UserRole + 1;
constexpr int FilledRole = Qt::UserRole + 2;

// A null item, or one without stored bytes, yields an empty list, which updateOk treats as nothing
// chosen.
ItemIdList pidlOf(const QTreeWidgetItem* it) {
    return it ? ItemIdList::fromBytes(it->data(0, PidlRole).toByteArray()) : ItemIdList();
}
} // namespace

cFolderPicker::cFolderPicker(const QString& title, int flags, const ItemIdList& root, QWidget* owner)
    : QDialog(owner), m_flags(flags) {
    setObjectName("fBrowseForFolder");
    setWindowTitle(QStringLiteral("Browse for Folder"));
    auto* lay = new QVBoxLayout(this);
    auto* lbl = new QLabel(title, this);
    lbl->setObjectName("lblTitle");
    lbl->setTextFormat(Qt::PlainText);
    lbl->setWordWrap(true);
    lay->addWidget(lbl);
    m_tree = new QTreeWidget(this);
    m_tree->setObjectName("tvFolders");
    m_tree->setHeaderHidden(true);
    m_tree->setColumnCount(1);
    lay->addWidget(m_tree);
    auto* buttons = new QDialogButtonBox(this);
    m_ok = buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
    m_ok->setObjectName("cmdOK");
    QPushButton* cancel = buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
    cancel->setObjectName("cmdCancel");
    lay->addWidget(buttons);
    connect(m_ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_tree, &QTreeWidget::itemExpanded, this, &cFolderPicker::fill);
    connect(m_tree, &QTreeWidget::currentItemChanged, this, &cFolderPicker::updateOk);
    resize(360, 420);

    // A null root falls back to the desktop. This single top-level item is where selectPath starts
    // its walk.
    QTreeWidgetItem* top = addNode(nullptr, root.isNull() ? ItemIdList::desktop() : root);
    top->setExpanded(true);
    m_tree->setCurrentItem(top);
    updateOk();
}

QTreeWidgetItem* cFolderPicker::addNode(QTreeWidgetItem* parent, const ItemIdList& abs) {
    auto* it = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(m_tree);
    it->setText(0, Namespace::displayName(abs));
    it->setIcon(0, mmFileIcon::GetShellIconPicture(abs, false));
    it->setData(0, PidlRole, abs.bytes());
    // The expand arrow is shown from the folder's attributes before any child exists, so the user
    // can open it and trigger fill.
    if (Namespace::attributes(abs) & ItemAttr::HasSubfolder)
        it->setChildIndicatorPolicy(QTreeWidgetItem::ShowIndicator);
    else
        it->setChildIndicatorPolicy(QTreeWidgetItem::DontShowIndicatorWhenChildless);
    return it;
}

void cFolderPicker::fill(QTreeWidgetItem* item) {
    if (!item || item->data(0, FilledRole).toBool())
        return;
    item->setData(0, FilledRole, true);
    const ItemIdList abs = pidlOf(item);
    // Only folders are enumerated. Each child's relative list is appended to the parent's absolute
    // one, so every node stores a full list.
    for (const ItemIdList& c : Namespace::children(abs, EnumFlag::Folders))
        addNode(item, abs + c);
    // If the attributes promised subfolders but none were found, the arrow is removed.
    if (item->childCount() == 0)
        item->setChildIndicatorPolicy(QTreeWidgetItem::DontShowIndicatorWhenChildless);
}

void cFolderPicker::updateOk() {
    const ItemIdList p = selectedPidl();
    // With BIF_RETURNONLYFSDIRS, a virtual folder that has no file-system path cannot be
    // confirmed.
    m_ok->setEnabled(!p.isNull() &&
                     (!(m_flags & mmBrowse::BIF_RETURNONLYFSDIRS) || !Namespace::pathOf(p).isEmpty()));
}

ItemIdList cFolderPicker::selectedPidl() const {
    return pidlOf(m_tree->currentItem());
}

bool cFolderPicker::selectPath(const QString& path) {
    // A path that does not resolve to a list changes nothing and returns false.
    const ItemIdList target = Namespace::fromPath(path);
    if (target.isNull())
        return false;
    QTreeWidgetItem* cur = m_tree->topLevelItem(0);
    ItemIdList curPidl = pidlOf(cur);
    // The root may be the desktop or any folder; walk down from it level by level.
    if (!target.startsWith(curPidl) && !curPidl.isDesktop())
        return false;
    if (curPidl.isDesktop() && !target.startsWith(curPidl))
        return false;
    // The walk goes one prefix level at a time. With a root two IDs deep and a target four deep,
    // levels 3 and 4 are looked up, each among the children of the node found before, which are
    // loaded first.
    for (int level = curPidl.count() + 1; level <= target.count(); ++level) {
        fill(cur);
        cur->setExpanded(true);
        const ItemIdList want = target.left(level);
        QTreeWidgetItem* next = nullptr;
        for (int i = 0; i < cur->childCount() && !next; ++i)
            if (pidlOf(cur->child(i)) == want)
                next = cur->child(i);
        // A missing level stops the walk. The deepest node reached stays selected, and the return
        // value is false.
        if (!next)
            break;
        cur = next;
    }
    m_tree->setCurrentItem(cur);
    m_tree->scrollToItem(cur);
    return pidlOf(cur) == target;
}

ItemIdList BrowseForFolder(QWidget* owner, const QString& title, int flags, const ItemIdList& root,
                           const QString& initialPath) {
    cFolderPicker dlg(title, flags, root, owner);
    // The result is not checked: a path that cannot be fully reached still leaves its nearest
    // loaded ancestor selected.
    if (!initialPath.isEmpty())
        dlg.selectPath(initialPath);
    mmFormStyle::CenterForm(&dlg, owner);
    if (dlg.exec() != QDialog::Accepted)
        return {};
    return dlg.selectedPidl();
}
