/*
 * Builds the search window: a choice of field (name, number or DDD), a choice of match
 * (containing, starting or ending), a search box and a read-only grid over a ContactQueryModel.
 * search turns these choices into a statement through searchStatement and runs it on the query. It
 * also writes in the status bar what is being searched and whether anything was found. The preview
 * button hands that same statement to the shared report form, so the printout lists the last
 * search's rows. Pressing Enter in the box searches just as the search button does.
 */
#include "Form4.h"

#include "App.h"
#include "ReportForm.h"

#include <QGroupBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QStatusBar>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

namespace fonaro {

Form4::Form4() {
    setObjectName("Form4");
    setWindowTitle("Pesquisa:");
    setWindowIcon(fonaroIcon("pesquisa"));
    setModal(false);
    // Resizable: the layouts below place and stretch every child.
    resize(590, 484);

    // Light text over the dark top of the background.
    auto lightText = [](QWidget* w) {
        QPalette pal = w->palette();
        pal.setColor(QPalette::WindowText, Qt::white);
        w->setPalette(pal);
        QFont f = w->font();
        f.setBold(true);
        w->setFont(f);
    };
    auto fields = new QGroupBox("Pesquisar por:", this);
    fields->setObjectName("Panel1");
    fields->setToolTip("Pesquisar por:");
    lightText(fields);
    RB1 = new QRadioButton("Nome", fields);
    RB1->setObjectName("RB1");
    RB1->setToolTip("Pesquisar por nome");
    // Nome is the default field and Contendo, below, the default match, so with no other choice a
    // search finds names containing the text.
    RB1->setChecked(true);
    RB2 = new QRadioButton("Telefone", fields);
    RB2->setObjectName("RB2");
    RB2->setToolTip(QString::fromUtf8("Pesquisar por números de telefone"));
    RB3 = new QRadioButton("DDD", fields);
    RB3->setObjectName("RB3");
    RB3->setToolTip(QString::fromUtf8("Pesquisar por números de DDD"));
    auto fl = new QHBoxLayout(fields);
    fl->addWidget(RB1);
    fl->addWidget(RB2);
    fl->addWidget(RB3);

    auto matches = new QGroupBox(this);
    matches->setObjectName("Panel2");
    lightText(matches);
    comtex = new QRadioButton("Contendo:", matches);
    comtex->setObjectName("comtex");
    comtex->setToolTip(
        QString::fromUtf8("Pesquisa contatos que contenham a seqüência indicada de caracteres"));
    comtex->setChecked(true);
    initex = new QRadioButton("Iniciando:", matches);
    initex->setObjectName("initex");
    initex->setToolTip(
        QString::fromUtf8("Pesquisa contatos que comecem com a seqüência indicada de caracteres"));
    fintex = new QRadioButton("Finalizando:", matches);
    fintex->setObjectName("fintex");
    fintex->setToolTip(
        QString::fromUtf8("Pesquisa contatos que terminem com a seqüência indicada de caracteres"));
    auto ml = new QHBoxLayout(matches);
    ml->addWidget(comtex);
    ml->addWidget(initex);
    ml->addWidget(fintex);

    Edit1 = new QLineEdit(this);
    Edit1->setObjectName("Edit1");
    // Upper case, with room for 255 characters whichever field is searched.
    makeUpperCase(Edit1, 255);
    // The filter catches Enter in the box; see eventFilter.
    Edit1->installEventFilter(this);

    auto button = [this](const char* name, const QString& text, const QString& hint, const QString& icon) {
        auto b = new QToolButton(this);
        b->setObjectName(name);
        b->setText(text);
        b->setToolTip(hint);
        b->setIcon(fonaroIcon(icon));
        b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        return b;
    };
    vai = button("vai", "Pesquisar", "Iniciar a pesquisa", "pesquisa");
    visualizar = button("visualizar", "Visualizar", QString::fromUtf8("Visualizar Impressão"), "impressao");
    ajuda = button("ajuda", "Ajuda", "Ajuda do programa", "lista");

    Query1 = new ContactQueryModel(this);
    DBGrid1 = new QTableView(this);
    DBGrid1->setObjectName("DBGrid1");
    DBGrid1->setModel(Query1);
    // Results are read-only and are selected as whole rows.
    DBGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    DBGrid1->setSelectionBehavior(QAbstractItemView::SelectRows);
    DBGrid1->setSelectionMode(QAbstractItemView::SingleSelection);
    DBGrid1->verticalHeader()->setDefaultSectionSize(20);
    DBGrid1->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    DBGrid1->verticalHeader()->setFixedWidth(12);
    DBGrid1->horizontalHeader()->setStretchLastSection(true);
    DBGrid1->setColumnWidth(0, 326);
    DBGrid1->setColumnWidth(1, 128);

    auto status = new QStatusBar(this);
    status->setObjectName("StatusBar");
    StatusBar1 = new QLabel(status);
    StatusBar1->setObjectName("StatusBar1");
    status->addWidget(StatusBar1, 1);

    auto top = new QHBoxLayout;
    top->addWidget(fields);
    top->addWidget(matches);
    auto row = new QHBoxLayout;
    row->addWidget(Edit1, 1);
    row->addWidget(vai);
    row->addWidget(visualizar);
    row->addWidget(ajuda);
    auto lay = new QVBoxLayout(this);
    lay->setContentsMargins(8, 8, 8, 0);
    lay->addLayout(top);
    lay->addLayout(row);
    lay->addWidget(DBGrid1, 1);
    lay->addWidget(status);

    connect(vai, &QToolButton::clicked, this, &Form4::search);
    connect(visualizar, &QToolButton::clicked, this, [this] {
        // The report form is shared through app(). It gets the query's current statement, so the
        // preview repeats the last statement run, not choices changed since then.
        ReportForm* r = app().form6;
        r->setTitle("FONARO 2.0 - Lista de telefones");
        r->setSource(Query1->statement());
        r->preview(this);
    });
    connect(ajuda, &QToolButton::clicked, this, [this] { openHelp(this); });
}

void Form4::showEvent(QShowEvent* e) {
    RampDialog::showEvent(e);
    // Centred on the first show only; later shows keep the place the window was moved to.
    if (!m_placed) {
        m_placed = true;
        centreOnScreen(this);
    }
}

bool Form4::eventFilter(QObject* o, QEvent* e) {
    if (o == Edit1 && e->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(e)->key();
        // Both the main Return key and the keypad Enter run the search.
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            search();
            // The key is consumed, so the line edit does not also handle it.
            return true;
        }
    }
    return RampDialog::eventFilter(o, e);
}

void Form4::search() {
    const QString text = Edit1->text();
    // The number is searched when RB2 is checked, the DDD when RB3 is checked, and the name
    // otherwise.
    const Field field = RB2->isChecked() ? Field::Numero : RB3->isChecked() ? Field::Ddd : Field::Nome;
    const Match match = initex->isChecked()   ? Match::Iniciando
                        : fintex->isChecked() ? Match::Finalizando
                                              : Match::Contendo;
    const QString what = field == Field::Nome     ? "todos os nomes"
                         : field == Field::Numero ? QString::fromUtf8("todos os números de telefone")
                                                  : "todos os DDDs";
    const QString how = match == Match::Contendo    ? "contendo:"
                        : match == Match::Iniciando ? "iniciados com:"
                                                    : "terminados com:";
    const QString status = "Pesquisando " + what + " " + how + " " + text;
    StatusBar1->setText(status);
    // The previous result is closed before the new statement is set.
    Query1->close();
    if (!Query1->setStatement(searchStatement(field, match, text))) {
        // A statement the query refuses shows its error and leaves the status line saying what was
        // attempted.
        showMessage(this, Query1->lastError());
        return;
    }
    // The first block is read with the statement: an empty one means nothing was found.
    if (Query1->rowCount() == 0 && Query1->atEnd())
        StatusBar1->setText(status + QString::fromUtf8("  -  Nenhum contato foi encontrado."));
}

// Closes the current result; the next search sets a new statement.
void Form4::closeQuery() {
    Query1->close();
}

} // namespace fonaro
