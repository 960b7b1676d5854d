/*
 * Shows a folder tree in a resizable dialog and remembers the latest tree choice in m_chosen. OK
 * accepts the choice only if it is an existing directory; it then writes the choice into form7's
 * server field and the config before closing. Every showing clears the selection and m_chosen, so
 * a folder must be picked again each time the window opens.
 */
#include "Form8.h"

#include "App.h"
#include "FolderTree.h"
#include "FonaroConfig.h"
#include "Form7.h"

#include <QBoxLayout>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>

namespace fonaro {

Form8::Form8() {
    setObjectName("Form8");
    setWindowTitle(QString::fromUtf8("Selecionar diretório:"));
    setWindowIcon(fonaroIcon("pasta"));
    setModal(false);
    // It opens at its own size and can be enlarged to see deep folders.
    resize(354, 289);
    setMinimumSize(354, 289);
    setSizeGripEnabled(true);
    directory = new FolderTree(this);
    directory->setObjectName("directory");
    Cancelar = new QPushButton("Cancelar", this);
    Cancelar->setObjectName("Cancelar");
    OK = new QPushButton("OK", this);
    OK->setObjectName("OK");
    auto buttons = new QHBoxLayout;
    buttons->setSpacing(18);
    buttons->addWidget(Cancelar);
    buttons->addWidget(OK);
    auto lay = new QVBoxLayout(this);
    lay->setContentsMargins(8, 8, 8, 8);
    lay->addWidget(directory, 1);
    lay->addLayout(buttons);

    // Each chosen signal replaces the previous pick. Nothing is checked until OK.
    connect(directory, &FolderTree::chosen, this, [this](const QString& name) { m_chosen = name; });
    connect(Cancelar, &QPushButton::clicked, this, &QWidget::close);
    connect(OK, &QPushButton::clicked, this, &Form8::okClick);
}

void Form8::showEvent(QShowEvent* e) {
    RampDialog::showEvent(e);
    if (!m_placed) {
        m_placed = true;
        centreOnScreen(this);
    }
    directory->setCurrentItem(nullptr);
    directory->clearSelection();
    m_chosen.clear();
}

void Form8::okClick() {
    // With nothing picked since the window was shown, the check fails and the same message
    // appears.
    if (!QFileInfo(m_chosen).isDir()) {
        showMessage(this, QString::fromUtf8("Diretório incorreto..."));
        return;
    }
    app().form7->Edit1->setText(m_chosen);
    Config::write("atualizacao", "servidor", m_chosen);
    close();
}

} // namespace fonaro
