/*
 * Builds the main window: four tool buttons on a fixed-size panel, plus the Programa, Ferramentas
 * and Ajuda/Sobre menus, whose entries depend on kServerBuild. Each button or entry shows another
 * window owned by App through app(), so App must exist before any of them is used. The window's
 * place is read from the settings at construction and saved once, in endProgram, which closing the
 * window calls. A compaction starts here, but Form2's compack button carries it out and the
 * FormBar window shows it.
 */
#include "Form1.h"

#include "App.h"
#include "FonaroConfig.h"
#include "Form2.h"
#include "Form4.h"
#include "Form7.h"
#include "Form8.h"
#include "ReportForm.h"
#include "Sobre.h"
#include "Widgets.h"
#ifdef FONARO_SERVER
#include "Form10.h"
#include "Form3.h"
#include "FormBar.h"
#endif

#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QLayout>
#include <QMenuBar>
#include <QPushButton>
#include <QToolButton>

namespace fonaro {

QString Form1::caption() {
    return kServerBuild ? "   FONARO - 2.0             << SERVIDOR  >>"
                        : "   FONARO - 2.0           << TERMINAL >>";
}

Form1::Form1() {
    setObjectName("Form1");
    setWindowTitle(caption());
    setWindowIcon(fonaroIcon("lista"));

    auto client = new RampWidget(this);
    client->setObjectName("client");
    client->setFixedSize(425, 162);
    setCentralWidget(client);

    auto makeButton = [&](const char* name, const QString& text, const QString& icon) {
        auto b = new QToolButton(client);
        b->setObjectName(name);
        b->setText(text);
        b->setIcon(fonaroIcon(icon));
        b->setIconSize(QSize(44, 44));
        b->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        b->setFixedSize(81, 81);
        return b;
    };
    lista = makeButton("lista", "Lista", "lista");
    // In the terminal build the second button is "Atualizar", and cadastroClick forwards it to
    // atualizarClick.
    cadastro = kServerBuild ? makeButton("cadastro", "Cadastro", "cadastro")
                            : makeButton("cadastro", "Atualizar", "atualizar");
    pesquisa = makeButton("pesquisa", "Pesquisa", "pesquisa");
    impressao = makeButton("impressao", QString::fromUtf8("Impressão"), "impressao");
    // Square buttons 88 pixels apart from the left edge at 40; the terminal's update button
    // comes last.
    const QList<QToolButton*> order = kServerBuild
                                          ? QList<QToolButton*>{lista, cadastro, pesquisa, impressao}
                                          : QList<QToolButton*>{lista, pesquisa, impressao, cadastro};
    // With the server order, lista sits at x 40, cadastro at 128, pesquisa at 216 and impressao at
    // 304. Each button is 81 wide, which leaves 7 pixels between buttons, and the last one ends at
    // 385 of the 425-wide panel.
    for (int i = 0; i < order.size(); ++i)
        order[i]->move(40 + 88 * i, 40);

    connect(lista, &QToolButton::clicked, this, &Form1::listaClick);
    connect(cadastro, &QToolButton::clicked, this, &Form1::cadastroClick);
    connect(pesquisa, &QToolButton::clicked, this, &Form1::pesquisaClick);
    connect(impressao, &QToolButton::clicked, this, &Form1::impressaoClick);

    // Adds a named menu entry wired to a Form1 slot and returns it, so it can be stored in the
    // matching member.
    auto action = [&](QMenu* m, const char* name, const QString& text, void (Form1::*slot)()) {
        QAction* a = m->addAction(text);
        a->setObjectName(name);
        connect(a, &QAction::triggered, this, slot);
        return a;
    };
    QMenu* programa = menuBar()->addMenu("Programa");
    programa->setObjectName("Programa");
    mnuLista = action(programa, "mnuLista", "Lista", &Form1::listaClick);
    // In the terminal build mnuCadastro stays null, as do mnuCompactar and mnuExportar.
    if (kServerBuild)
        mnuCadastro = action(programa, "mnuCadastro", "Cadastro", &Form1::cadastroClick);
    mnuPesquisa = action(programa, "mnuPesquisa", "Pesquisa", &Form1::pesquisaClick);
    mnuImpressao = action(programa, "mnuImpressao", QString::fromUtf8("Impressão"), &Form1::impressaoClick);
    mnuAtualizar = action(programa, "mnuAtualizar", "Atualizar", &Form1::atualizarClick);
    mnuFechar = programa->addAction("Fechar");
    mnuFechar->setObjectName("mnuFechar");
    // Fechar goes through close(), so it takes the same closeEvent path as the title bar button.
    connect(mnuFechar, &QAction::triggered, this, &QWidget::close);

    QMenu* ferramentas = menuBar()->addMenu("Ferramentas");
    ferramentas->setObjectName("Ferramentas");
    mnuConfigurar = action(ferramentas, "mnuConfigurar", "Configurar servidor", &Form1::configurarClick);
    if (kServerBuild) {
        mnuCompactar =
            action(ferramentas, "mnuCompactar", "Compactar Banco de Dados", &Form1::compactarClick);
        mnuExportar =
            action(ferramentas, "mnuExportar",
                   QString::fromUtf8("Exportar Banco de Dados  (Cópia de segurança)"), &Form1::exportarClick);
    }

    QMenu* ajuda = menuBar()->addMenu("Ajuda/Sobre");
    ajuda->setObjectName("AjudaSobre");
    mnuSobre = ajuda->addAction("Sobre o desenvolvedor");
    mnuSobre->setObjectName("mnuSobre");
    connect(mnuSobre, &QAction::triggered, this, [] {
        app().sobre->show();
        app().sobre->raise();
    });
    mnuAjuda = ajuda->addAction("Ajuda do programa");
    mnuAjuda->setObjectName("mnuAjuda");
    connect(mnuAjuda, &QAction::triggered, this, [this] { openHelp(this); });

    // The fixed-size constraint gives the window the size of its contents (the 425 by 162 panel
    // plus the menu bar) and keeps the user from resizing it.
    layout()->setSizeConstraint(QLayout::SetFixedSize);
    adjustSize();
    placeFromSettings();
}

void Form1::placeFromSettings() {
    int top = 0, left = 0;
    // The result picks one of three actions: centre on the screen, move to the top and left that
    // were read, or leave the window where the window system put it.
    switch (Config::position(&top, &left)) {
    case Config::Place::Missing:
        centreOnScreen(this);
        break;
    case Config::Place::Kept:
        move(left, top);
        break;
    case Config::Place::NotANumber:
        break;
    }
}

void Form1::closeEvent(QCloseEvent* e) {
    // The close is always accepted; endProgram saves the place and signals the end.
    e->accept();
    endProgram();
}

void Form1::endProgram() {
    // m_ended makes the save and the closed signal happen once, even when endProgram is called
    // directly and a close follows.
    if (m_ended)
        return;
    m_ended = true;
    // The place is stored under section "posicao", keys "top" and "left", as the window's frame
    // position.
    Config::write("posicao", "top", QString::number(pos().y()));
    Config::write("posicao", "left", QString::number(pos().x()));
    emit closed();
}

// Raising and activating brings a window that is already open, but behind others, to the front
// with the focus.
static void showWindow(QWidget* w) {
    w->show();
    w->raise();
    w->activateWindow();
}

void Form1::listaClick() {
    showWindow(app().form2);
}

void Form1::cadastroClick() {
#ifdef FONARO_SERVER
    showWindow(app().form3);
#else
    atualizarClick();
#endif
}

void Form1::pesquisaClick() {
    showWindow(app().form4);
}

void Form1::impressaoClick() {
    app().form5->preview(this);
}

void Form1::atualizarClick() {
    // This is only a notice; form7 opens once the message is dismissed.
    showMessage(
        this, QString::fromUtf8(
                  "Ao atualizar o programa, sua lista atual de nomes e números será substituída pela nova.\n"
                  "Pode haver perda de dados se a nova lista tiver menos nomes que a atual..."));
    showWindow(app().form7);
}

void Form1::configurarClick() {
    showWindow(app().form8);
}

void Form1::compactarClick() {
#ifdef FONARO_SERVER
    const auto answer =
        ask(this,
            QString::fromUtf8(
                "Com este procedimento, todas as informações que não estiverem salvas serão perdidas.\n"
                "Tem certeza que deseja continuar?"),
            QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
    // No and Cancel both abandon the compaction; only Yes goes on.
    if (answer != QMessageBox::Yes)
        return;
    FormBar* bar = app().formBar;
    bar->show();
    bar->raise();
    // B1 stays disabled until Form2::endCompaction enables it again.
    bar->B1->setEnabled(false);
    bar->Label1->setText("Compactando o Banco de Dados...");
    // The work runs on a job: a busy cursor over the bar, which still takes "Cancelar".
    bar->setCursor(Qt::BusyCursor);
    // Clicking Form2's compack button runs Form2::compackClick, which hides the other windows and
    // drives the rest of the compaction.
    app().form2->compack->click();
#endif
}

void Form1::exportarClick() {
#ifdef FONARO_SERVER
    // In the terminal build there is no Exportar entry, and this does nothing.
    showWindow(app().form10);
#endif
}

} // namespace fonaro
