#include "Form8.h"

#include "App.h"
#include "FolderTree.h"
#include "FonaroConfig.h"
#include "Form7.h"

#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>

namespace fonaro {

Form8::Form8() {
    setObjectName("Form8");
    setWindowTitle(QString::fromUtf8("Selecionar diretório:"));
    setWindowIcon(fonaroIcon("pasta"));
    setModal(false);
    setFixedSize(354, 289);
    directory = new FolderTree(this);
    directory->setObjectName("directory");
    directory->setGeometry(8, 8, 338, 237);
    Cancelar = new QPushButton("Cancelar", this);
    Cancelar->setObjectName("Cancelar");
    Cancelar->setGeometry(8, 254, 160, 27);
    OK = new QPushButton("OK", this);
    OK->setObjectName("OK");
    OK->setGeometry(186, 254, 160, 27);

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
    if (!QFileInfo(m_chosen).isDir()) {
        showMessage(this, QString::fromUtf8("Diretório incorreto..."));
        return;
    }
    app().form7->Edit1->setText(m_chosen);
    Config::write("atualizacao", "servidor", m_chosen);
    close();
}

} // namespace fonaro
