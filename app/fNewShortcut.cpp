/*
 * Asks for a target and a name and writes a shortcut to that target into the folder given at
 * construction. The two browse buttons fill the target box from file dialogs that open in the home
 * folder. The name box copies the target's name until the user types a name of their own. OK runs
 * accept, which checks the target, then hands the folder, name and target to WriteShortcut and
 * keeps the path it returns for CreatedFile.
 */
#include "fNewShortcut.h"

#include "mForms.h"
#include "mMain.h"
#include "mShortcut.h"
#include "paths/mmFile.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

fNewShortcut::fNewShortcut(const QString& folder, QWidget* parent) : QDialog(parent), m_folder(folder) {
    setObjectName(QStringLiteral("fNewShortcut"));
    setWindowTitle(QStringLiteral("Create Shortcut"));
    txtTarget = new QLineEdit(this);
    txtTarget->setObjectName(QStringLiteral("txtTarget"));
    txtTarget->setPlaceholderText(QStringLiteral("A program, file, folder or web address"));
    txtTarget->setMinimumWidth(360);
    txtName = new QLineEdit(this);
    txtName->setObjectName(QStringLiteral("txtName"));
    cmdBrowseFile = new QPushButton(QStringLiteral("&File..."), this);
    cmdBrowseFile->setObjectName(QStringLiteral("cmdBrowseFile"));
    cmdBrowseFolder = new QPushButton(QStringLiteral("F&older..."), this);
    cmdBrowseFolder->setObjectName(QStringLiteral("cmdBrowseFolder"));
    cmdOk = new QPushButton(QStringLiteral("&Ok"), this);
    cmdOk->setObjectName(QStringLiteral("cmdOk"));
    // As the default button, OK is also pressed by Enter in either box, so that path goes through
    // accept's checks as well.
    cmdOk->setDefault(true);
    cmdCancel = new QPushButton(QStringLiteral("&Cancel"), this);
    cmdCancel->setObjectName(QStringLiteral("cmdCancel"));

    auto* target = new QHBoxLayout;
    target->addWidget(txtTarget, 1);
    target->addWidget(cmdBrowseFile);
    target->addWidget(cmdBrowseFolder);
    auto* form = new QFormLayout;
    // A row holding a layout gets no buddy of its own: the label is given the box.
    auto* targetLabel = new QLabel(QStringLiteral("&Target:"), this);
    targetLabel->setBuddy(txtTarget);
    form->addRow(targetLabel, target);
    form->addRow(QStringLiteral("&Name:"), txtName);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(cmdOk);
    buttons->addWidget(cmdCancel);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addLayout(buttons);

    connect(cmdBrowseFile, &QPushButton::clicked, this, [this] {
        const QString f = QFileDialog::getOpenFileName(this, QStringLiteral("Shortcut to"), QDir::homePath());
        if (!f.isEmpty())
            txtTarget->setText(f);
    });
    connect(cmdBrowseFolder, &QPushButton::clicked, this, [this] {
        const QString f =
            QFileDialog::getExistingDirectory(this, QStringLiteral("Shortcut to"), QDir::homePath());
        if (!f.isEmpty())
            txtTarget->setText(f);
    });
    // The name follows the target until the user types one.
    connect(txtTarget, &QLineEdit::textChanged, this, [this](const QString& t) {
        // setText clears the modified flag, so only the user's own typing stops the name from
        // following the target.
        if (!txtName->isModified())
            txtName->setText(GetNameNoExt(StripSeparator(t)));
    });
    // This is the overriding accept, so the target check and the write run before the dialog
    // closes.
    connect(cmdOk, &QPushButton::clicked, this, &fNewShortcut::accept);
    connect(cmdCancel, &QPushButton::clicked, this, &QDialog::reject);
}

void fNewShortcut::accept() {
    const QString target = txtTarget->text().trimmed();
    // Text holding "://", or starting with "mailto:", counts as an address and is not checked on
    // disk. Any other text must exist as a file or folder; a relative path is resolved against the
    // process's current folder.
    const bool address = target.contains(QLatin1String("://")) || target.startsWith(QLatin1String("mailto:"));
    if (!address && !QFileInfo::exists(target)) {
        ShowMessage(QMessageBox::Warning, kProgramTitle,
                    QuoteSingle(target) + QStringLiteral(" does not exist."), QMessageBox::Ok, this);
        return;
    }
    // A failed write leaves m_created empty, so CreatedFile reports nothing for this OK.
    m_created = WriteShortcut(m_folder, txtName->text(), target);
    if (m_created.isEmpty()) {
        ShowMessage(QMessageBox::Warning, kProgramTitle,
                    QStringLiteral("The shortcut could not be made in ") + QuoteSingle(m_folder) +
                        QStringLiteral("."),
                    QMessageBox::Ok, this);
        // Returning without QDialog::accept keeps the dialog open with its text, so the user can
        // correct it and try again.
        return;
    }
    QDialog::accept();
}
