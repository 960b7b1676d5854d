#include "Form7.h"

#include "App.h"
#include "FonaroConfig.h"
#include "FonaroPaths.h"
#include "Form8.h"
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

    connect(SpeedButton2, &QToolButton::clicked, this, [] {
        app().form8->show();
        app().form8->raise();
    });
    connect(Cancelar, &QPushButton::clicked, this, &QWidget::close);
    connect(Atualizar, &QPushButton::clicked, this, &Form7::atualizarClick);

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
    Memo1->verticalScrollBar()->setValue(Memo1->verticalScrollBar()->maximum());
}

void Form7::showEvent(QShowEvent* e) {
    RampDialog::showEvent(e);
    if (!m_placed) {
        m_placed = true;
        centreOnScreen(this);
    }
    if (!m_busy)
        resetStatus();
}

void Form7::closeEvent(QCloseEvent* e) {
    if (m_busy) {
        e->ignore();
        return;
    }
    Config::write("atualizacao", "servidor", Edit1->text());
    e->accept();
}

void Form7::atualizarClick() {
    if (m_busy)
        return;
    resetStatus();
    m_copied = 0;
    m_missing = 0;
    const QString typed = Edit1->text();
    if (typed.isEmpty()) {
        showMessage(this, QString::fromUtf8("O campo: \"Servidor / Caminho:\" está em branco..."));
        return;
    }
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

    m_busy = true;
    Atualizar->setEnabled(false);
    Cancelar->setEnabled(false);
    App& a = app();
    a.closeTables();
    waitMs(1000);
    Gauge1->setValue(0);

    QStringList errors;
    const QStringList& files = databaseFileSet();
    for (int i = 0; i < files.size(); ++i) {
        const QString& file = files[i];
        const QString source = server + file;
        QString error;
        if (QFileInfo(source).isFile() && Maintenance::updateFrom(source, &error)) {
            addStatus(displayName(file) + " -> Copiado com sucesso...");
            waitMs(500);
            Gauge1->setValue(i + 1 == files.size() ? 90 : 25 * (i + 1));
            ++m_copied;
        } else {
            addStatus(displayName(file) + QString::fromUtf8(" -> Falha na cópia do arquivo..."));
            if (!error.isEmpty())
                errors << error;
            ++m_missing;
        }
    }

    a.reopenTables();
    Gauge1->setValue(100);
    m_busy = false;
    Atualizar->setEnabled(true);
    Cancelar->setEnabled(true);
    if (m_missing == 0) {
        addStatus(QString::fromUtf8("Atualização concluída com sucesso..."));
        showMessage(this, QString::fromUtf8("Atualização concluída com sucesso..."));
    } else {
        addStatus(QString::number(m_missing) + " Erros...");
        // The list stayed as it was; say why the server's file was not taken.
        if (!errors.isEmpty())
            showMessage(this, errors.join("\n\n"));
    }
}

} // namespace fonaro
