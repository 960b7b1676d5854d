/*
 * Lets the user pick a folder in a FolderTree and copies the database files into a "fonarobkp"
 * subfolder of it on a background Job. m_chosen holds the last folder the tree reported.
 * exportarClick checks that folder, creates the subfolder and asks before overwriting, then starts
 * the job with its progress wired to the bar. The finished handler drops the job, restores the
 * buttons, emits exportEnded and reports success, cancellation or the error. m_job doubles as the
 * busy flag for Cancelar, for closing and for a second click.
 */
#include "Form10.h"

#include "FolderTree.h"
#include "FonaroPaths.h"
#include "Job.h"
#include "Maintenance.h"

#include <QBoxLayout>
#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QProgressBar>
#include <QPushButton>

namespace fonaro {

Form10::Form10() {
    setObjectName("Form10");
    setWindowTitle(QString::fromUtf8("Selecionar diretório para cópia de segurança:"));
    setWindowIcon(fonaroIcon("pasta"));
    setModal(false);
    // It opens at its own size and can be enlarged to see deep folders.
    resize(321, 249);
    setMinimumSize(321, 249);
    setSizeGripEnabled(true);
    directorycop = new FolderTree(this);
    directorycop->setObjectName("directorycop");
    Progresso = new QProgressBar(this);
    Progresso->setObjectName("Progresso");
    Progresso->setRange(0, 100);
    Progresso->setVisible(false);
    Cancelar = new QPushButton("Cancelar", this);
    Cancelar->setObjectName("Cancelar");
    Exportar = new QPushButton("Exportar  BD", this);
    Exportar->setObjectName("Exportar");
    auto buttons = new QHBoxLayout;
    buttons->setSpacing(15);
    buttons->addWidget(Cancelar);
    buttons->addWidget(Exportar);
    auto lay = new QVBoxLayout(this);
    lay->setContentsMargins(8, 8, 8, 8);
    lay->addWidget(directorycop, 1);
    lay->addWidget(Progresso);
    lay->addLayout(buttons);

    // This holds whatever the tree last reported, including "" when its current item is cleared.
    connect(directorycop, &FolderTree::chosen, this, [this](const QString& name) { m_chosen = name; });
    // During an export "Cancelar" stops it; otherwise it closes the window.
    connect(Cancelar, &QPushButton::clicked, this, [this] {
        if (m_job)
            m_job->cancel();
        else
            close();
    });
    connect(Exportar, &QPushButton::clicked, this, &Form10::exportarClick);
}

void Form10::showEvent(QShowEvent* e) {
    RampDialog::showEvent(e);
    // The window is centred only the first time it is shown; later showings keep the place the
    // user left it in.
    if (!m_placed) {
        m_placed = true;
        centreOnScreen(this);
    }
}

void Form10::exportarClick() {
    // A second click while an export runs is ignored; the button is disabled then as well.
    if (m_job)
        return;
    const QString chosen = m_chosen;
    if (chosen.isEmpty()) {
        showMessage(this, QString::fromUtf8("Escolha um diretório..."));
        return;
    }
    const QString base = withSeparator(chosen);
    // The subfolder is created only inside an existing folder. If the chosen name is not a folder,
    // or the creation fails, the check below stops with a message.
    if (QFileInfo(base).isDir())
        QDir().mkpath(base + "fonarobkp");
    const QString target = base + "fonarobkp/";
    if (!QFileInfo(target).isDir()) {
        showMessage(this, QString::fromUtf8("Diretório incorreto..."));
        m_chosen = chosen;
        return;
    }
    bool any = false;
    // Any database file already present triggers the overwrite question; the short-circuit ||
    // stops testing once one is found.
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
    // The copy is made on a job: the windows keep answering and "Cancelar" stops it, leaving
    // the folder as it was.
    Exportar->setEnabled(false);
    Progresso->setValue(0);
    Progresso->setVisible(true);
    // cleanPath drops the trailing slash, so "/home/u/fonarobkp/" becomes "/home/u/fonarobkp".
    const QString folder = QDir::cleanPath(target);
    // The folder is captured by value, so the job's work reads no member of the window; the job is
    // a child of the window.
    m_job = new Job([folder](Job& job, QString* error) { return Maintenance::exportTo(folder, error, &job); },
                    this);
    connect(m_job, &Job::progressChanged, Progresso, &QProgressBar::setValue);
    connect(m_job, &Job::finished, this, [this](bool ok, const QString& error) {
        // This is read before deleteLater, which frees the job only after control returns to the
        // event loop.
        const bool cancelled = m_job->isCancelled();
        m_job->deleteLater();
        m_job = nullptr;
        Progresso->setVisible(false);
        Exportar->setEnabled(true);
        emit exportEnded();
        // Success takes precedence: a job that finished with ok is reported as exported even if it
        // was cancelled.
        if (ok)
            showMessage(this, QString::fromUtf8("Banco de Dados exportado com sucesso..."));
        else if (cancelled)
            showMessage(this, QString::fromUtf8("Exportação cancelada: nada foi gravado na pasta."));
        else
            showMessage(this, QString::fromUtf8("Não foi possível exportar o Banco de Dados:\n") + error);
    });
    m_job->start();
    m_chosen = chosen;
}

void Form10::closeEvent(QCloseEvent* e) {
    // Closing the window stops an export under way.
    if (m_job)
        m_job->cancel();
    RampDialog::closeEvent(e);
}

} // namespace fonaro
