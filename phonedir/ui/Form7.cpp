/*
 * Runs the update window: it checks the typed folder, closes the tables, then copies each file of
 * the database set from that folder one at a time on a Job, moving the gauge and logging one line
 * per file. atualizarClick starts a run, nextFile and fileDone move m_next through the set, and
 * finish reopens the tables, clears m_busy and emits updateEnded. m_busy and m_cancelled are
 * shared with cancelUpdate and closeEvent, so "Cancelar" or closing during a run only sets the
 * flag and stops the running job, and the chain still ends through finish. The folder button opens
 * form8, whose OK writes back into Edit1.
 */
#include "Form7.h"

#include "App.h"
#include "FonaroConfig.h"
#include "FonaroPaths.h"
#include "Form8.h"
#include "Job.h"
#include "Maintenance.h"

#include <QCloseEvent>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QToolButton>

namespace fonaro {

Form7::Form7() {
    setObjectName("Form7");
    setWindowTitle(QString::fromUtf8("Atualização"));
    setWindowIcon(fonaroIcon("atualizar"));
    setModal(false);
    setFixedSize(347, 326);

    Gauge1 = new QProgressBar(this);
    Gauge1->setObjectName("Gauge1");
    Gauge1->setRange(0, 100);
    Gauge1->setGeometry(8, 8, 331, 20);
    Gauge1->setStyleSheet("QProgressBar { background: white; border: 1px solid gray; text-align: center; }"
                          "QProgressBar::chunk { background: teal; }");
    auto label = new QLabel("Servidor / Caminho:", this);
    label->setStyleSheet("QLabel { color: white; font-weight: bold; }");
    label->setGeometry(8, 36, 331, 18);
    Edit1 = new QLineEdit(this);
    Edit1->setObjectName("Edit1");
    Edit1->setGeometry(8, 56, 303, 23);
    SpeedButton2 = new QToolButton(this);
    SpeedButton2->setObjectName("SpeedButton2");
    SpeedButton2->setIcon(fonaroIcon("pasta"));
    SpeedButton2->setGeometry(314, 55, 25, 25);
    Cancelar = new QPushButton("Cancelar", this);
    Cancelar->setObjectName("Cancelar");
    Cancelar->setGeometry(8, 88, 160, 27);
    Atualizar = new QPushButton("Atualizar", this);
    Atualizar->setObjectName("Atualizar");
    Atualizar->setGeometry(179, 88, 160, 27);
    Memo1 = new QPlainTextEdit(this);
    Memo1->setObjectName("Memo1");
    Memo1->setReadOnly(true);
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Memo1->setGeometry(8, 124, 331, 194);

    // The folder button only shows form8. Its OK button fills Edit1 and saves the folder in the
    // config.
    connect(SpeedButton2, &QToolButton::clicked, this, [] {
        app().form8->show();
        app().form8->raise();
    });
    // During an update "Cancelar" stops it; otherwise it closes the window.
    connect(Cancelar, &QPushButton::clicked, this, [this] {
        if (m_busy)
            cancelUpdate();
        else
            close();
    });
    connect(Atualizar, &QPushButton::clicked, this, &Form7::atualizarClick);

    // Edit1 starts from the saved server. closeEvent and form8 write that value back.
    resetStatus();
    Edit1->setText(Config::read("atualizacao", "servidor"));
}

void Form7::resetStatus() {
    Gauge1->setValue(0);
    Memo1->clear();
    Memo1->appendPlainText(QString::fromUtf8("Status da atualização:"));
}

void Form7::addStatus(const QString& line) {
    Memo1->appendPlainText(line);
    // Scrolling to the maximum after each append keeps the newest status line in view.
    Memo1->verticalScrollBar()->setValue(Memo1->verticalScrollBar()->maximum());
}

void Form7::showEvent(QShowEvent* e) {
    RampDialog::showEvent(e);
    if (!m_placed) {
        m_placed = true;
        centreOnScreen(this);
    }
    // A running update keeps its log when the window is shown again. Otherwise each showing starts
    // a fresh log.
    if (!m_busy)
        resetStatus();
}

void Form7::closeEvent(QCloseEvent* e) {
    // Closing during an update stops it; the window goes once the list is back as it was.
    cancelUpdate();
    // The server field is saved on every close, even when it is empty or was never used.
    Config::write("atualizacao", "servidor", Edit1->text());
    e->accept();
}

void Form7::atualizarClick() {
    // A second click during a run does nothing, and Atualizar also stays disabled until finish.
    if (m_busy)
        return;
    resetStatus();
    // The counts are reset before the checks, so copiedCount and missingCount read zero after a
    // rejected click.
    m_copied = 0;
    m_missing = 0;
    const QString typed = Edit1->text();
    if (typed.isEmpty()) {
        showMessage(this, QString::fromUtf8("O campo: \"Servidor / Caminho:\" está em branco..."));
        return;
    }
    // The result is joined to each file name in nextFile by plain concatenation.
    const QString server = withSeparator(typed);
    if (!QFileInfo(server).isDir()) {
        showMessage(this, QString::fromUtf8(
                              "O programa não obteve resposta do servidor, ou o caminho está incorreto...") +
                              "\n\nServidor/Caminho:\n" + server);
        addStatus(QString::fromUtf8("Falha na atualização..."));
        return;
    }
    // Updating from the data folder itself would copy the list onto itself.
    if (Maintenance::sameFolder(server, dataDir())) {
        showMessage(this, QString::fromUtf8(
                              "O diretório do servidor é o próprio diretório de dados deste computador...") +
                              "\n\nServidor/Caminho:\n" + server);
        addStatus(QString::fromUtf8("Falha na atualização..."));
        return;
    }

    // The tables close for the update; the work runs on a job so that the windows keep
    // answering and "Cancelar" stops it (the list then stays as it was).
    m_busy = true;
    m_server = server;
    m_errors.clear();
    m_next = 0;
    Atualizar->setEnabled(false);
    // The tables are closed before the first job, and finish is the only place that reopens them,
    // so every path from here on must reach finish.
    app().closeTables();
    Gauge1->setValue(0);
    nextFile();
}

void Form7::nextFile() {
    const QStringList& files = databaseFileSet();
    // A file absent from the server is handled at once: fileDone records it as missing and the
    // loop goes on. A present file starts a job and returns, and that job's finished handler calls
    // nextFile again, so files are copied strictly one after another.
    while (m_next < files.size()) {
        const int i = m_next;
        const QString source = m_server + files[i];
        // from and to bound this file's slice of the gauge. With 4 files and i = 1, from = 100*1/4
        // = 25 and to = 90*2/4 = 45. Job progress 50 then shows 25 + 20*50/100 = 35.
        const int from = 100 * i / int(files.size()), to = 90 * (i + 1) / int(files.size());
        if (!QFileInfo(source).isFile()) {
            fileDone(i, false, {});
            continue;
        }
        m_job = new Job(
            [source](Job& job, QString* error) { return Maintenance::updateFrom(source, error, &job); },
            this);
        connect(m_job, &Job::progressChanged, this,
                [this, from, to](int p) { Gauge1->setValue(from + (to - from) * p / 100); });
        connect(m_job, &Job::finished, this, [this, i](bool ok, const QString& error) {
            // The job is deleted later because this runs inside its own signal. m_job is cleared
            // before fileDone so cancelUpdate never reaches a finished job.
            m_job->deleteLater();
            m_job = nullptr;
            fileDone(i, ok, error);
            nextFile();
        });
        m_job->start();
        return;
    }
    finish();
}

void Form7::fileDone(int i, bool ok, const QString& error) {
    const QStringList& files = databaseFileSet();
    // m_next is set from i rather than incremented, so it always points past the file that just
    // ended.
    m_next = i + 1;
    if (ok) {
        addStatus(displayName(files[i]) + " -> Copiado com sucesso...");
        // On success the gauge steps to 25*(i+1), or 90 for the last file. With 4 files the steps
        // are 25, 50, 75, 90.
        Gauge1->setValue(i + 1 == files.size() ? 90 : 25 * (i + 1));
        ++m_copied;
        return;
    }
    addStatus(displayName(files[i]) + QString::fromUtf8(" -> Falha na cópia do arquivo..."));
    ++m_missing;
    // After a cancel, a failed file ends the run: m_next jumps past the end, nextFile goes
    // straight to finish, and the error text is not kept.
    if (m_cancelled)
        m_next = int(files.size()); // nothing more is copied once cancelled
    else if (!error.isEmpty())
        m_errors << error;
}

void Form7::finish() {
    // The tables are reopened before any updateEnded is emitted, which is what the signal promises
    // listeners.
    app().reopenTables();
    Gauge1->setValue(100);
    m_busy = false;
    Atualizar->setEnabled(true);
    // The flag is copied and cleared first, so the next run starts uncancelled whichever branch
    // follows.
    const bool cancelled = m_cancelled;
    m_cancelled = false;
    if (cancelled) {
        addStatus(QString::fromUtf8("Atualização cancelada: a lista não foi alterada."));
        emit updateEnded();
        return;
    }
    if (m_missing == 0) {
        addStatus(QString::fromUtf8("Atualização concluída com sucesso..."));
        emit updateEnded();
        showMessage(this, QString::fromUtf8("Atualização concluída com sucesso..."));
    } else {
        addStatus(QString::number(m_missing) + " Erros...");
        emit updateEnded();
        // The list stayed as it was; say why the server's file was not taken.
        if (!m_errors.isEmpty())
            showMessage(this, m_errors.join("\n\n"));
    }
}

void Form7::cancelUpdate() {
    // Does nothing outside a run, so closeEvent can call it every time.
    if (!m_busy)
        return;
    m_cancelled = true;
    // Cancel asks the running job to stop. Its finished signal still arrives, and fileDone ends
    // the run if the file failed.
    if (m_job)
        m_job->cancel();
}

} // namespace fonaro
