#include "Form10.h"

#include "FolderTree.h"
#include "FonaroPaths.h"
#include "Maintenance.h"

#include <QDir>
#include <QFileInfo>
#include <QPushButton>

namespace fonaro {

Form10::Form10() {
    setObjectName("Form10");
    setWindowTitle(QString::fromUtf8("Selecionar diretório para cópia de segurança:"));
    setWindowIcon(fonaroIcon("pasta"));
    setModal(false);
    setFixedSize(321, 249);
    directorycop = new FolderTree(this);
    directorycop->setObjectName("directorycop");
    directorycop->setGeometry(8, 8, 305, 197);
    Cancelar = new QPushButton("Cancelar", this);
    Cancelar->setObjectName("Cancelar");
    Cancelar->setGeometry(8, 214, 145, 27);
    Exportar = new QPushButton("Exportar  BD", this);
    Exportar->setObjectName("Exportar");
    Exportar->setGeometry(168, 214, 145, 27);

    connect(directorycop, &FolderTree::chosen, this, [this](const QString& name) { m_chosen = name; });
    connect(Cancelar, &QPushButton::clicked, this, &QWidget::close);
    connect(Exportar, &QPushButton::clicked, this, &Form10::exportarClick);
}

void Form10::showEvent(QShowEvent* e) {
    RampDialog::showEvent(e);
    if (!m_placed) {
        m_placed = true;
        centreOnScreen(this);
    }
}

void Form10::exportarClick() {
    const QString chosen = m_chosen;
    if (chosen.isEmpty()) {
        showMessage(this, QString::fromUtf8("Escolha um diretório..."));
        return;
    }
    const QString base = withSeparator(chosen);
    if (QFileInfo(base).isDir())
        QDir().mkpath(base + "fonarobkp");
    const QString target = base + "fonarobkp/";
    if (!QFileInfo(target).isDir()) {
        showMessage(this, QString::fromUtf8("Diretório incorreto..."));
        m_chosen = chosen;
        return;
    }
    bool any = false;
    for (const QString& f : databaseFileSet())
        any = any || QFileInfo::exists(target + f);
    if (any) {
        const auto answer =
            ask(this,
                QString::fromUtf8("Já existem arquivos de Banco de Dados do Fonaro neste diretório...\n") +
                    target + "\n" + "Deseja substituir estes arquivos por uma nova cópia?",
                QMessageBox::Yes | QMessageBox::No);
        if (answer != QMessageBox::Yes) {
            m_chosen = chosen;
            return;
        }
    }
    QString error;
    if (Maintenance::exportTo(QDir::cleanPath(target), &error))
        showMessage(this, QString::fromUtf8("Banco de Dados exportado com sucesso..."));
    else
        showMessage(this, QString::fromUtf8("Não foi possível exportar o Banco de Dados:\n") + error);
    m_chosen = chosen;
}

} // namespace fonaro
