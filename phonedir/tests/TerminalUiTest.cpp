// The terminal build: read-only, updated from a server folder.
#include "FonaroConfig.h"
#include "UiFixture.h"

#include <QDir>
#include <QFile>
#include <QMenuBar>
#include <QPushButton>

using namespace fonaro;
using namespace fonaro::test;

// Seeds one local contact before the windows open, because SetUp calls prepare before building
// App.
class Terminal : public UiTest {
    void prepare() override { add({{"LOCAL", "1", "11"}}); }
};

TEST_F(Terminal, CaptionButtonsAndMenusOfTheReadOnlyBuild) {
    Form1* f = app->form1;
    EXPECT_EQ(f->windowTitle(), "   FONARO - 2.0           << TERMINAL >>");
    const QList<QToolButton*> order{f->lista, f->pesquisa, f->impressao, f->cadastro};
    const QStringList captions{"Lista", "Pesquisa", "Impressão", "Atualizar"};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(order[i]->text(), captions[i]);
        // Buttons sit 88 pixels apart from x = 40, so the fourth (Atualizar, i = 3) lands at 40 +
        // 264 = 304; with width 81 this leaves a 7-pixel gap between neighbours.
        EXPECT_EQ(order[i]->geometry(), QRect(40 + 88 * i, 40, 81, 81));
    }
    QStringList menus;
    for (QAction* m : f->menuBar()->actions()) {
        QStringList items;
        // Every top-level menu-bar action is assumed to carry a submenu, since menu() is used
        // without a null check.
        for (QAction* a : m->menu()->actions())
            items << a->text();
        menus << m->text() + ": " + items.join(" | ");
    }
    EXPECT_EQ(menus, QStringList({"Programa: Lista | Pesquisa | Impressão | Atualizar | Fechar",
                                  "Ferramentas: Configurar servidor",
                                  "Ajuda/Sobre: Sobre o desenvolvedor | Ajuda do programa"}));
    // The read-only build never creates these windows.
    EXPECT_EQ(app->form3, nullptr);
    EXPECT_EQ(app->formBar, nullptr);
    EXPECT_EQ(app->form10, nullptr);
}

TEST_F(Terminal, UpdateButtonWarnsThenTakesTheServersList) {
    // The server's export, made by hand here: a database file with the contact table.
    const QString server = biv::test::TestHome::current()->work() + "/servidor";
    QDir().mkpath(server);
    QString error;
    {
        QSqlDatabase db = Database::openExtra("srv", server + "/dados.db", false, &error);
        QSqlQuery(db).exec(
            "create table dados (Nome varchar(255) not null collate nocase, Numero varchar(30), "
            "Ddd varchar(10), primary key (Nome)) without rowid");
        // Rows go through the "srv" connection into the server's file, not the local list.
        add({{"DO SERVIDOR", "2", "22"}, {"OUTRO DO SERVIDOR", "3", "33"}}, "srv");
    }
    Database::closeExtra("srv");
    Config::write("atualizacao", "servidor", server);
    app = std::make_unique<App>(); // the update window reads the setting when it is made

    // Modals must exist before the click so that the warning box is answered; with nothing queued
    // it presses OK or Yes.
    Modals modals;
    ASSERT_TRUE(showAndWait(app->form1));
    ASSERT_TRUE(showAndWait(app->form2));
    click(app->form1->cadastro);
    ASSERT_GE(modals.texts.size(), 1);
    EXPECT_EQ(modals.texts[0],
              "Ao atualizar o programa, sua lista atual de nomes e números será substituída pela "
              "nova.\nPode haver perda de dados se a nova lista tiver menos nomes que a atual...");
    Form7* f = app->form7;
    ASSERT_TRUE(waitUntil([&] { return f->isVisible(); }));
    EXPECT_EQ(f->Edit1->text(), server);
    click(f->Atualizar);
    // Waits until the copy is no longer busy and any closing message has been answered.
    ASSERT_TRUE(updated(f));
    EXPECT_EQ(memoLines(f), QStringList({"Status da atualização:", "Dados.db -> Copiado com sucesso...",
                                         "Atualização concluída com sucesso..."}));
    // The seeded LOCAL row is gone, so the server's list replaces the local one rather than
    // merging with it.
    EXPECT_EQ(allNames(), QStringList({"DO SERVIDOR", "OUTRO DO SERVIDOR"}));
    EXPECT_EQ(gridNames(app->form2->Query1), QStringList({"DO SERVIDOR", "OUTRO DO SERVIDOR"}));
}
