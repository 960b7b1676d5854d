/*
 * Shows a properties window for one namespace item, built as rows of selectable plain-text labels
 * in a form layout. Items without a file-system path get only a name and a type. Files and folders
 * get the properties read from disk. Folders also start a size counter whose progress and final
 * totals rewrite the size row. value reads a row back by its label, and SizeText formats the byte
 * counts.
 */
#include "PropertiesDialog.h"

#include "icons/mmFileIcon.h"

#include "platform/Drives.h"
#include "platform/FileProperties.h"
#include "platform/Namespace.h"
#include "ui/SizeText.h"

#include <QDialogButtonBox>
#include <QFileInfo>
#include <QFormLayout>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QStorageInfo>
#include <QVBoxLayout>

using namespace biv;

QString SizeText(qint64 bytes) {
    QLocale l;
    // In an English locale, 1 gives "1 byte" and 1023 gives "1,023 bytes" with no short form. From
    // 1024 on, the short form is appended in parentheses.
    const QString exact =
        l.toString(bytes) + (bytes == 1 ? QStringLiteral(" byte") : QStringLiteral(" bytes"));
    if (bytes < 1024)
        return exact;
    return exact + " (" + biv::shortSizeText(bytes) + ")";
}

cPropertiesDialog::cPropertiesDialog(const ItemIdList& pidl, QWidget* owner) : QDialog(owner) {
    setObjectName("fProperties");
    setAttribute(Qt::WA_DeleteOnClose);
    auto* lay = new QVBoxLayout(this);
    auto* head = new QLabel(this);
    head->setObjectName("imgIcon");
    head->setPixmap(mmFileIcon::GetShellIconPicture(pidl, true).pixmap(32, 32));
    lay->addWidget(head);
    m_form = new QFormLayout;
    lay->addLayout(m_form);
    auto* buttons = new QDialogButtonBox(this);
    QPushButton* close = buttons->addButton(QStringLiteral("&Close"), QDialogButtonBox::AcceptRole);
    close->setObjectName("cmdClose");
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    lay->addWidget(buttons);

    const QString name = Namespace::displayName(pidl, NameFlag::Normal);
    setWindowTitle(name + QStringLiteral(" Properties"));
    const QString path = Namespace::pathOf(pidl);
    // No path means a virtual place. Only the name and a fixed type are shown, and nothing is read
    // from disk.
    if (path.isEmpty()) {
        addRow("Name", name, "lblName");
        addRow("Type", QStringLiteral("System folder"), "lblType");
        return;
    }
    const FileProperties p = readProperties(path);
    addRow("Name", p.name, "lblName");
    addRow("Type", p.isLink ? p.typeName + QStringLiteral(" (link)") : p.typeName, "lblType");
    addRow("Location", p.location, "lblLocation");
    if (p.isLink)
        addRow("Link to", p.linkTarget, "lblLinkTarget");
    if (p.isDir) {
        addRow("Size", QStringLiteral("Counting..."), "lblSize");
        // The label just added by addRow is found again by its object name, so showSize can
        // rewrite it.
        m_size = findChild<QLabel*>("lblSize");
        m_counter = new FolderSizeCounter(path, this);
        // Progress reports end the text with "..." while counting goes on. The finished report
        // shows the totals without it.
        connect(m_counter, &FolderSizeCounter::progress, this,
                [this](qint64 b, qint64 f, qint64 d) { showSize(b, f, d, false); });
        connect(m_counter, &FolderSizeCounter::finished, this,
                [this](qint64 b, qint64 f, qint64 d) { showSize(b, f, d, true); });
        m_counter->start();
        const QStorageInfo si(path);
        // The free-space row appears only when the folder is itself the root of a mounted volume,
        // not a folder inside one.
        if (si.isValid() && si.rootPath() == QFileInfo(path).absoluteFilePath())
            addRow("Free space", SizeText(si.bytesAvailable()) + " of " + SizeText(si.bytesTotal()),
                   "lblFree");
    } else {
        addRow("Size", SizeText(p.size), "lblSize");
    }
    QLocale l;
    // The creation time may be unavailable, and then its row is omitted. The other times always
    // get a row.
    if (p.created.isValid())
        addRow("Created", l.toString(p.created, QLocale::LongFormat), "lblCreated");
    addRow("Modified", l.toString(p.modified, QLocale::LongFormat), "lblModified");
    addRow("Accessed", l.toString(p.accessed, QLocale::LongFormat), "lblAccessed");
    // The mode is shown as four octal digits padded with zeros: mode 493 becomes "(0755)".
    addRow("Permissions", p.permissions + QStringLiteral(" (%1)").arg(p.mode, 4, 8, QChar('0')),
           "lblPermissions");
    addRow("Owner", p.owner + ":" + p.group, "lblOwner");
}

cPropertiesDialog::~cPropertiesDialog() = default;

void cPropertiesDialog::addRow(const QString& label, const QString& value, const char* name) {
    auto* v = new QLabel(value, this);
    v->setObjectName(name);
    v->setTextFormat(Qt::PlainText);
    v->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_form->addRow(label + ":", v);
}

void cPropertiesDialog::showSize(qint64 bytes, qint64 files, qint64 folders, bool done) {
    // m_size is set only for folders, the only case where the counter's signals are connected.
    if (!m_size)
        return;
    QString t = SizeText(bytes) + QStringLiteral(", %1 files, %2 folders").arg(files).arg(folders);
    m_size->setText(done ? t : t + QStringLiteral("..."));
}

QString cPropertiesDialog::value(const QString& row) const {
    for (int i = 0; i < m_form->rowCount(); ++i) {
        // Each row's label and field are fetched as QLabels. Rows whose items are not label
        // widgets are skipped.
        auto* l = qobject_cast<QLabel*>(m_form->itemAt(i, QFormLayout::LabelRole)
                                            ? m_form->itemAt(i, QFormLayout::LabelRole)->widget()
                                            : nullptr);
        auto* v = qobject_cast<QLabel*>(m_form->itemAt(i, QFormLayout::FieldRole)
                                            ? m_form->itemAt(i, QFormLayout::FieldRole)->widget()
                                            : nullptr);
        // The stored label carries the colon added by addRow, so the row name is matched with one
        // appended. The first matching row wins, and an unknown row gives an empty string.
        if (l && v && l->text() == row + ":")
            return v->text();
    }
    return {};
}
