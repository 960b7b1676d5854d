// The server build's windows driven with real events.
#include "ContactTable.h"
#include "FolderTree.h"
#include "FonaroConfig.h"
#include "Form10.h"
#include "Form3.h"
#include "FormBar.h"
#include "Job.h"
#include "Maintenance.h"
#include "Report.h"
#include "Sobre.h"
#include "Termination.h"
#include "UiFixture.h"

#include <QCheckBox>
#include <QDesktopServices>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSignalSpy>
#include <QUrl>
#include <csignal>
#include <functional>
#include <sys/stat.h>

using namespace fonaro;
using namespace fonaro::test;

namespace {

// Nine contacts chosen to exercise the windows: two names under A, two beginning MAR, one with a
// quote, one with a percent sign, two beginning with a digit and one beginning with an accented
// letter. Two of them share DDD 11, and every DDD ends in 1.
const QList<Row> kList = {
    {"ANA PAULA", "3222-1000", "11"},  {"ANTONIO", "3222-2000", "21"}, {"BEATRIZ", "3222-3000", "31"},
    {"MARCOS", "9999-0001", "41"},     {"MARIA", "9999-0002", "11"},   {"O'HARA", "1111-2222", "61"},
    {"100% FELIZ", "5000-5000", "71"}, {"7 MARES", "7777-7777", "81"}, {"ÉDSON", "8888-0000", "91"},
};

// Finds the tree node for a path, scrolls it into view and left-clicks its centre; returns null
// without clicking when the tree has no node for that path.
QTreeWidgetItem* clickFolder(FolderTree* tree, const QString& path) {
    QTreeWidgetItem* it = tree->itemForPath(path);
    if (!it)
        return nullptr;
    tree->scrollToItem(it);
    // The scroll has to take effect before visualItemRect is read, or the click could land where
    // the node was before scrolling.
    QApplication::processEvents();
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, Qt::NoModifier, tree->visualItemRect(it).center());
    return it;
}

// Stands for the user's browser.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    // Every URL handed to QDesktopServices for the file scheme while the handler is set, in order
    // of opening.
    QList<QUrl> urls;
    // Reached by its name "open" through setUrlHandler, so it has to stay invokable by the
    // meta-object system.
    Q_INVOKABLE void open(const QUrl& u) { urls.append(u); }
};

} // namespace

class MainWindow : public UiTest {};

TEST_F(MainWindow, ServerCaptionButtonsAndMenus) {
    Form1* f = app->form1;
    // The caption is compared with its exact spacing.
    EXPECT_EQ(f->windowTitle(), "   FONARO - 2.0             << SERVIDOR  >>");
    EXPECT_EQ(f->centralWidget()->size(), QSize(425, 162));
    const QList<QToolButton*> order{f->lista, f->cadastro, f->pesquisa, f->impressao};
    const QStringList captions{"Lista", "Cadastro", "Pesquisa", "Impressão"};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(order[i]->text(), captions[i]);
        // The buttons are 81 px squares placed 88 px apart from x = 40, so the fourth, Impressão,
        // starts at 40 + 88 × 3 = 304.
        EXPECT_EQ(order[i]->geometry(), QRect(40 + 88 * i, 40, 81, 81));
    }
    QStringList menus;
    // Each top-level action of the menu bar carries a menu; its item texts are joined with " | "
    // so that one string compares a whole menu at once.
    for (QAction* m : f->menuBar()->actions()) {
        QStringList items;
        for (QAction* a : m->menu()->actions())
            items << a->text();
        menus << m->text() + ": " + items.join(" | ");
    }
    EXPECT_EQ(menus, QStringList({"Programa: Lista | Cadastro | Pesquisa | Impressão | Atualizar | Fechar",
                                  "Ferramentas: Configurar servidor | Compactar Banco de Dados | "
                                  "Exportar Banco de Dados  (Cópia de segurança)",
                                  "Ajuda/Sobre: Sobre o desenvolvedor | Ajuda do programa"}));
    // Mouse clicks need the window on screen, so it is shown and exposed before Cadastro is
    // clicked.
    ASSERT_TRUE(showAndWait(f));
    click(f->cadastro);
    EXPECT_TRUE(waitUntil([&] { return app->form3->isVisible(); }));
    EXPECT_EQ(app->form3->windowTitle(), "Cadastro:");
    // The about window is checked right after the trigger, with no wait in between.
    f->mnuSobre->trigger();
    EXPECT_TRUE(app->sobre->isVisible());
    EXPECT_EQ(app->sobre->windowTitle(), "SOBRE");
}

TEST_F(MainWindow, PlaceIsKeptInTheSettingsFile) {
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    const QSize size = app->form1->size();
    // The expected place when the top key is empty: the window's top-left that centres it on the
    // primary screen's available area. For example, a 1920×1040 area at the origin has centre
    // (959, 519), and a 400×200 window then goes to (759, 419).
    const QPoint centred = screen.center() - QPoint(size.width() / 2, size.height() / 2);
    struct Case {
        const char *top, *left;
        QPoint expected;
    };
    // Both numbers move the window; an empty key centres it; a key that is no number leaves
    // it where it was made.
    for (const Case& c :
         {Case{"123", "77", QPoint(77, 123)}, Case{"", "77", centred}, Case{"abc", "77", QPoint(0, 0)}}) {
        // Each case destroys the App, writes both keys while none exists, then builds a new one,
        // so the place is read when the main window is made.
        app.reset();
        Config::write("posicao", "top", c.top);
        Config::write("posicao", "left", c.left);
        app = std::make_unique<App>();
        EXPECT_EQ(app->form1->pos(), c.expected) << c.top;
    }
    ASSERT_TRUE(showAndWait(app->form1));
    app->form1->move(31, 42);
    QSignalSpy closed(app->form1, &Form1::closed);
    // Fechar closes the main window, emitting closed once, and the place it had is then found
    // under posicao in the settings file.
    app->form1->mnuFechar->trigger();
    EXPECT_EQ(closed.count(), 1);
    EXPECT_EQ(Config::read("posicao", "left").toInt(), app->form1->pos().x());
    EXPECT_EQ(Config::read("posicao", "top").toInt(), app->form1->pos().y());
}

TEST_F(MainWindow, HelpPutsTheShippedPageInPlaceAndOpensIt) {
    UrlCatcher catcher;
    // Sends file URLs to the catcher's open slot instead of to a browser, so every attempt to open
    // the page is recorded.
    QDesktopServices::setUrlHandler("file", &catcher, "open");
    const QString page = dir + "/ajuda/ajuda.htm";
    QFile shipped(":/fonaro/ajuda.htm");
    ASSERT_TRUE(shipped.open(QIODevice::ReadOnly));
    const QByteArray shippedText = shipped.readAll();
    ASSERT_TRUE(shippedText.contains("Fonaro"));
    const mode_t oldMask = ::umask(077); // the page is readable by all whatever the user's mask

    struct Case {
        const char* what;
        std::function<void()> prepare;
        QByteArray expected; // the page afterwards; empty when it cannot be written
    };
    // Five states of the help folder. In the first two the shipped page is written; in the third
    // the user's own page is left untouched. In the last two a directory or a file stands in the
    // way, so a message naming the page is expected and nothing is opened.
    const QList<Case> cases = {
        {"data folder without its help folder", [&] { QDir(dir + "/ajuda").removeRecursively(); },
         shippedText},
        {"help folder without the page", [&] { QFile::remove(page); }, shippedText},
        {"the user's own page", [&] { biv::test::writeFile(page, "<p>minha ajuda</p>"); },
         "<p>minha ajuda</p>"},
        {"a folder where the page goes",
         [&] {
             QDir(dir + "/ajuda").removeRecursively();
             // mkpath on the page's own path makes a directory called ajuda.htm, where no file can
             // then be written.
             QDir().mkpath(page);
         },
         {}},
        {"a file where the help folder goes",
         [&] {
             QDir(dir + "/ajuda").removeRecursively();
             // A plain file named ajuda occupies the name the help folder needs.
             biv::test::writeFile(dir + "/ajuda", "x");
         },
         {}},
    };
    // The menu item, the search window's button and the about window's link all open help.
    const QList<std::function<void()>> openers = {
        [&] { app->form1->mnuAjuda->trigger(); },
        [&] { click(app->form4->ajuda); },
        [&] {
            ASSERT_TRUE(showAndWait(app->sobre));
            auto* link = app->sobre->findChild<QLabel*>("link");
            QTest::mouseClick(link, Qt::LeftButton, Qt::NoModifier, link->rect().center());
            app->sobre->close();
        },
    };
    // Every case runs under each of the three openers, so each route to help meets every folder
    // state.
    for (const auto& open : openers) {
        for (const Case& c : cases) {
            c.prepare();
            catcher.urls.clear();
            // A new Modals each round, with the catcher cleared just above, so the checks below
            // see only what this round produced.
            Modals modals;
            open();
            // Pending events run before the checks so anything the opener posted has happened.
            QApplication::processEvents();
            if (c.expected.isEmpty()) {
                EXPECT_EQ(modals.texts, QStringList({"O arquivo de ajuda não foi encontrado...\n" + page}))
                    << c.what;
                EXPECT_TRUE(catcher.urls.isEmpty()) << c.what;
            } else {
                EXPECT_TRUE(modals.texts.isEmpty()) << c.what;
                EXPECT_EQ(catcher.urls, QList<QUrl>({QUrl::fromLocalFile(page)})) << c.what;
                EXPECT_EQ(biv::test::readFile(page), c.expected) << c.what;
            }
            struct stat st {};
            // The mode is checked only where the shipped page was written; with umask 077 in
            // force, 0644 shows the page's permissions do not follow the mask.
            if (c.expected == shippedText) {
                ASSERT_EQ(::stat(QFile::encodeName(page).constData(), &st), 0) << c.what;
                EXPECT_EQ(st.st_mode & 07777, 0644u) << c.what;
            }
            // No half-written page is left beside it.
            EXPECT_EQ(QDir(dir + "/ajuda").entryList(QDir::Files | QDir::Hidden).filter(".ajuda"),
                      QStringList())
                << c.what;
        }
        // The last case leaves a file named ajuda; removing it and then the folder gives the next
        // opener a clean start.
        QFile::remove(dir + "/ajuda");
        QDir(dir + "/ajuda").removeRecursively();
    }
    ::umask(oldMask);
    // Ends the redirection so later tests open file URLs normally.
    QDesktopServices::unsetUrlHandler("file");
}

class ListWindow : public UiTest {
    // The list window tests start with kList in the table.
    void prepare() override { add(kList); }
};

TEST_F(ListWindow, TabsByClickAndByKeyWithTheirStatusTexts) {
    Form2* f = app->form2;
    click(app->form1->lista);
    ASSERT_TRUE(waitUntil([&] { return f->isVisible(); }));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(f));
    EXPECT_EQ(f->windowTitle(), "  Lista:");
    // 28 tabs: "+" for everything at 0, "Nº" at 1 for names beginning with a digit, then A to Z at
    // 2 to 27.
    EXPECT_EQ(f->PageControl1->count(), 28);
    EXPECT_EQ(f->PageControl1->tabText(1), "Nº");
    EXPECT_EQ(f->PageControl1->tabText(27), "Z");
    EXPECT_EQ(f->activeTab(), 0);
    EXPECT_EQ(gridNames(f->Query1).size(), kList.size());
    EXPECT_EQ(f->statusText(), "");

    struct Step {
        int tab;
        QStringList names;
        QString status;
    };
    // A letter's tab is 2 plus its distance from A, so M is 2 + 12 = 14 and E is 6. The last step
    // goes back to tab 0 and expects the full list as the grid showed it on opening.
    const QList<Step> clicks = {
        {2 + ('M' - 'A'), {"MARCOS", "MARIA"}, "CONTATOS INICIADOS PELA LETRA: M"},
        {1, {"100% FELIZ", "7 MARES"}, "CONTATOS INICIADOS POR NÚMEROS"},
        {2, {"ANA PAULA", "ANTONIO"}, "CONTATOS INICIADOS PELA LETRA: A"},
        {2 + ('E' - 'A'), {"ÉDSON"}, "CONTATOS INICIADOS PELA LETRA: E"}, // under its letter
        {0, gridNames(f->Query1), "TODOS OS CONTATOS"},
    };
    // Each click is checked for the active tab, the rows, the status text and the dark blue (0, 0,
    // 160) of the chosen tab's caption.
    for (const Step& s : clicks) {
        QTest::mouseClick(f->PageControl1, Qt::LeftButton, Qt::NoModifier,
                          f->PageControl1->tabRect(s.tab).center());
        EXPECT_EQ(f->activeTab(), s.tab);
        EXPECT_EQ(gridNames(f->Query1), s.names) << s.status.toStdString();
        EXPECT_EQ(f->statusText(), s.status);
        EXPECT_EQ(f->PageControl1->tabTextColor(s.tab), QColor(0, 0, 160));
    }
    EXPECT_FALSE(f->PageControl1->tabTextColor(2).isValid()); // the highlight left the old tab

    // Keys in the grid switch tabs and leave the status text alone.
    f->DBGrid1->setFocus();
    const QList<std::pair<QString, Step>> keys = {
        {"m", {2 + ('M' - 'A'), {"MARCOS", "MARIA"}, {}}},
        {"7", {1, {"100% FELIZ", "7 MARES"}, {}}},
        {"O", {2 + ('O' - 'A'), {"O'HARA"}, {}}},
        {"+", {0, clicks.last().names, {}}},
        {"b", {3, {"BEATRIZ"}, {}}},
        {"?", {3, {"BEATRIZ"}, {}}},
    };
    for (const auto& [key, s] : keys) {
        QTest::keyClicks(f->DBGrid1, key);
        EXPECT_EQ(f->activeTab(), s.tab) << key.toStdString();
        EXPECT_EQ(gridNames(f->Query1), s.names) << key.toStdString();
        EXPECT_EQ(f->statusText(), "TODOS OS CONTATOS") << key.toStdString();
    }

    // Showing the window again comes back to "+".
    f->close();
    // Opening the window again returns to tab 0 with every row.
    click(app->form1->lista);
    EXPECT_EQ(f->activeTab(), 0);
    EXPECT_EQ(gridNames(f->Query1).size(), kList.size());
}

TEST_F(ListWindow, NavigatorAndReportsOfTheTab) {
    Form2* f = app->form2;
    ASSERT_TRUE(showAndWait(f));
    // The navigator's editing and refresh buttons are hidden in this window; only the moving
    // buttons show.
    for (const char* hidden : {"nbInsert", "nbDelete", "nbEdit", "nbPost", "nbCancel", "nbRefresh"})
        EXPECT_FALSE(f->DBNavigator1->findChild<QToolButton*>(hidden)->isVisible()) << hidden;
    EXPECT_EQ(f->DBNavigator1->button(Navigator::Next)->toolTip(), "Próximo nome da lista");
    // With nine rows, Last, Prior and First bring the current row to 8, 7 and then 0.
    click(f->DBNavigator1->button(Navigator::Last));
    EXPECT_EQ(f->DBGrid1->currentIndex().row(), int(kList.size()) - 1);
    click(f->DBNavigator1->button(Navigator::Prior));
    EXPECT_EQ(f->DBGrid1->currentIndex().row(), int(kList.size()) - 2);
    click(f->DBNavigator1->button(Navigator::First));
    EXPECT_EQ(f->DBGrid1->currentIndex().row(), 0);
    EXPECT_FALSE(f->compack->isVisible());

    Modals modals;
    f->DBGrid1->setFocus();
    QTest::keyClicks(f->DBGrid1, "5"); // tab "Nº"
    // The PDF path is taken before the preview is opened; the printed report is read from that
    // file after the click.
    const QString tabPdf = printToPdf(app->form6, "numeros.pdf");
    click(f->visualizarSelecionada);
    EXPECT_EQ(modals.previews, 1);
    // The report's title is the tab's name with a leading space.
    EXPECT_EQ(app->form6->title(), " NÚMEROS");
    const QString tabText = pdfText(tabPdf);
    EXPECT_TRUE(tabText.contains("NÚMEROS"));
    EXPECT_TRUE(tabText.contains("100% FELIZ"));
    EXPECT_TRUE(tabText.contains("7 MARES"));
    EXPECT_FALSE(tabText.contains("MARIA"));

    // "Vizualizar todos" prints the whole list whatever tab is shown.
    const QString allPdf = printToPdf(app->form5, "todos.pdf");
    click(f->visualizarTodos);
    EXPECT_EQ(modals.previews, 2);
    const QString all = pdfText(allPdf);
    for (const Row& r : kList)
        EXPECT_TRUE(all.contains(r.nome)) << r.nome.toStdString();
    EXPECT_TRUE(modals.texts.isEmpty()) << modals.texts.join("; ").toStdString();
}

class Reports : public UiTest {
    // 60 generated contacts, enough for the list report to run onto a second page.
    void prepare() override { addMany(60); }
};

TEST_F(Reports, FullListFromTheMainWindowHasItsBandsOnEveryPage) {
    Modals modals;
    const QString pdf = printToPdf(app->form5, "lista.pdf");
    ASSERT_TRUE(showAndWait(app->form1));
    click(app->form1->impressao);
    ASSERT_EQ(modals.previews, 1);
    // The first page ends with NOME 0000050 and the second holds 0000051 to 0000060, as the checks
    // at the end show.
    EXPECT_EQ(app->form5->lastPageCount(), 2);
    // pdftotext ends each page with a form feed; SkipEmptyParts drops the empty piece after the
    // last one.
    const QStringList pages = pdfText(pdf).split('\f', Qt::SkipEmptyParts);
    ASSERT_EQ(pages.size(), 2);
    const QString date = "Data: " + Report::dateText(QDate::currentDate());
    for (int i = 0; i < 2; ++i) {
        QStringList lines;
        // Blank lines are dropped and runs of spaces collapsed, so only the order of words in a
        // line matters, not the column spacing.
        for (const QString& l : pages[i].split('\n')) {
            if (!l.trimmed().isEmpty())
                lines << l.simplified();
        }
        ASSERT_GE(lines.size(), 3);
        // The title band appears only on the first page. The column header comes first on later
        // pages and right after the title on page one. The footer with the date and the page
        // number is the last line of each page.
        if (i == 0) {
            EXPECT_EQ(lines[0], "FONARO 2.0 - Lista de telefones");
        }
        EXPECT_EQ(lines[i == 0 ? 1 : 0], "Nome: Telefone: DDD:");
        EXPECT_EQ(lines.last(), date + " Página: " + QString::number(i + 1));
    }
    EXPECT_TRUE(pages[0].contains("NOME 0000050"));
    EXPECT_FALSE(pages[0].contains("NOME 0000051"));
    // Row 51 reads name, then a number of 9 followed by 0000051, then DDD 11, as addMany builds
    // it.
    EXPECT_TRUE(pages[1].simplified().contains("NOME 0000051 90000051 11"));
    EXPECT_TRUE(pages[1].contains("NOME 0000060"));
}

class Register : public UiTest {
    void prepare() override { add(kList); }

protected:
    // Opens the register window the way a user does, from the main window's Cadastro button.
    Form3* open() {
        Form3* f = app->form3;
        showAndWait(app->form1);
        click(app->form1->cadastro);
        EXPECT_TRUE(QTest::qWaitForWindowExposed(f));
        return f;
    }
    static QString row(const QString& nome) {
        QSqlQuery q(Database::connection());
        q.prepare("select Nome, Numero, Ddd from dados where Nome = ?");
        q.addBindValue(nome);
        if (!q.exec() || !q.next())
            return "<none>";
        return q.value(0).toString() + "|" + q.value(1).toString() + "|" + q.value(2).toString();
    }
    // Clicks into the edit, selects all, removes it with one Backspace and types the new text, so
    // every change arrives as key events.
    static void retype(QLineEdit* e, const QString& text) {
        click(e);
        e->selectAll();
        QTest::keyClick(e, Qt::Key_Backspace);
        QTest::keyClicks(e, text);
    }
};

TEST_F(Register, InsertEditCancelDeleteThroughNavigatorAndEdits) {
    Form3* f = open();
    Modals modals;
    // The title bar offers no close button.
    EXPECT_EQ(f->windowFlags() & Qt::WindowCloseButtonHint, Qt::WindowFlags());
    EXPECT_EQ(f->EditNome->text(), "100% FELIZ"); // first in key order
    EXPECT_EQ(f->DBNavigator1->button(Navigator::Insert)->toolTip(), "Inserir um nome na lista");

    click(f->DBNavigator1->button(Navigator::Insert));
    EXPECT_TRUE(f->modified());
    EXPECT_TRUE(waitUntil([&] { return f->EditNome->hasFocus(); }));
    // The focused edit is painted cyan (0, 255, 255), and the one left behind goes back to white.
    EXPECT_EQ(f->EditNome->palette().color(QPalette::Base), QColor(0, 255, 255));
    EXPECT_EQ(f->EditNome->text(), "");
    // While inserting, the grid shows the new, still empty row as well.
    EXPECT_EQ(f->gridModel->rowCount(), int(kList.size()) + 1);
    typeText(f->EditNome, "joão d'ávila");
    // Lower-case typing is stored upper case with its accents and quote kept.
    EXPECT_EQ(f->EditNome->text(), "JOÃO D'ÁVILA");
    click(f->EditNumero);
    EXPECT_EQ(f->EditNome->palette().color(QPalette::Base), QColor(Qt::white));
    EXPECT_EQ(f->EditNumero->palette().color(QPalette::Base), QColor(0, 255, 255));
    QTest::keyClicks(f->EditNumero, "3333-4444");
    click(f->EditDdd);
    QTest::keyClicks(f->EditDdd, "61");
    click(f->DBNavigator1->button(Navigator::Post));
    // Post writes the row; the check reads it back through the database.
    EXPECT_EQ(row("JOÃO D'ÁVILA"), QString("JOÃO D'ÁVILA|3333-4444|61"));
    EXPECT_FALSE(f->modified());
    EXPECT_EQ(f->Table1->state(), ContactTable::Browse);
    EXPECT_EQ(f->DBGrid1->currentIndex().data().toString(), "JOÃO D'ÁVILA");

    // Typing into an edit changes the record; post stores it.
    retype(f->EditNumero, "5555-0000");
    EXPECT_EQ(f->Table1->state(), ContactTable::Edit);
    EXPECT_TRUE(f->modified());
    click(f->DBNavigator1->button(Navigator::Post));
    EXPECT_EQ(row("JOÃO D'ÁVILA"), QString("JOÃO D'ÁVILA|5555-0000|61"));

    // Cancel puts the stored values back.
    retype(f->EditDdd, "99");
    click(f->DBNavigator1->button(Navigator::Cancel));
    EXPECT_EQ(f->EditDdd->text(), "61");
    EXPECT_EQ(row("JOÃO D'ÁVILA"), QString("JOÃO D'ÁVILA|5555-0000|61"));

    // A cell typed in the grid is upper case and moves the record into editing.
    const QModelIndex cell = f->gridModel->index(f->DBGrid1->currentIndex().row(), 2);
    f->DBGrid1->setFocus();
    f->DBGrid1->setCurrentIndex(cell);
    // Typing in the grid opens the cell's editor with the letter already upper case.
    QTest::keyClicks(f->DBGrid1->viewport(), "x");
    QWidget* editor = QApplication::focusWidget();
    ASSERT_TRUE(qobject_cast<QLineEdit*>(editor));
    EXPECT_EQ(static_cast<QLineEdit*>(editor)->text(), "X");
    QTest::keyClick(editor, Qt::Key_Return); // the grid commits the cell once events run
    EXPECT_TRUE(waitUntil([&] { return f->Table1->state() == ContactTable::Edit; }));
    EXPECT_EQ(f->EditDdd->text(), "X");
    click(f->DBNavigator1->button(Navigator::Post));
    EXPECT_EQ(row("JOÃO D'ÁVILA"), QString("JOÃO D'ÁVILA|5555-0000|X"));

    // Delete asks first; "Não" keeps the record.
    modals.answer(QMessageBox::No);
    click(f->DBNavigator1->button(Navigator::Delete));
    EXPECT_EQ(row("JOÃO D'ÁVILA"), QString("JOÃO D'ÁVILA|5555-0000|X"));
    modals.answer(QMessageBox::Yes);
    click(f->DBNavigator1->button(Navigator::Delete));
    EXPECT_EQ(row("JOÃO D'ÁVILA"), QString("<none>"));
    // The only messages were the two delete questions, one for each click.
    EXPECT_EQ(modals.texts.size(), 2);
    EXPECT_EQ(allNames().size(), kList.size());
}

TEST_F(Register, ClosingAsksAboutUnsavedChanges) {
    Form3* f = open();
    Modals modals;
    // Nothing changed: no question.
    click(f->SpeedButton2);
    EXPECT_FALSE(f->isVisible());
    EXPECT_TRUE(modals.texts.isEmpty());

    // An insert that is not posted, answered "Não": closes without posting.
    click(app->form1->cadastro);
    // An insert is started and a name typed, but it is not posted.
    click(f->DBNavigator1->button(Navigator::Insert));
    QTest::keyClicks(f->EditNome, "pedro");
    modals.answer(QMessageBox::No);
    click(f->SpeedButton2);
    EXPECT_FALSE(f->isVisible());
    EXPECT_EQ(modals.texts, QStringList({"Existem alterações que não foram salvas...\n"
                                         "Deseja salva-las antes de fechar o cadastro?"}));
    EXPECT_EQ(row("PEDRO"), QString("<none>"));

    // An edit answered "Sim" is posted.
    click(app->form1->cadastro);
    retype(f->EditNumero, "1000");
    modals.answer(QMessageBox::Yes);
    click(f->SpeedButton2);
    EXPECT_FALSE(f->isVisible());
    // The record shown on reopening is 100% FELIZ with DDD 71; only the number changed, and the
    // answer Sim stored it.
    EXPECT_EQ(row(f->EditNome->text()), f->EditNome->text() + "|1000|71");

    // A duplicate name cannot be posted: the window stays with the engine's reason and
    // everything typed.
    click(app->form1->cadastro);
    click(f->DBNavigator1->button(Navigator::Insert));
    // The typed name becomes MARIA, the same as a stored name.
    QTest::keyClicks(f->EditNome, "maria");
    click(f->EditNumero);
    QTest::keyClicks(f->EditNumero, "4321");
    modals.texts.clear();
    modals.answer(QMessageBox::Yes);
    click(f->SpeedButton2);
    EXPECT_TRUE(f->isVisible());
    // Two messages: the save question, then the reason the post failed, worded as
    // Database::duplicateNameText gives it.
    ASSERT_EQ(modals.texts.size(), 2);
    EXPECT_EQ(modals.texts[1], Database::duplicateNameText("MARIA"));
    EXPECT_EQ(f->EditNome->text(), "MARIA");
    EXPECT_EQ(f->EditNumero->text(), "4321");
    // The window stays in insert mode with what was typed, so the user can correct the name and
    // post again.
    EXPECT_EQ(f->Table1->state(), ContactTable::Insert);
    EXPECT_EQ(row("MARIA"), QString("MARIA|9999-0002|11"));
    retype(f->EditNome, "MARIA JOSE");
    click(f->DBNavigator1->button(Navigator::Post));
    // The DDD was never typed, so it reads back empty.
    EXPECT_EQ(row("MARIA JOSE"), QString("MARIA JOSE|4321|"));
    click(f->SpeedButton2);
    EXPECT_FALSE(f->isVisible());
}

TEST_F(Register, NameLookUpIsExactAndAutomaticWhenAsked) {
    Form3* f = open();
    Modals modals;
    click(f->Edit1);
    EXPECT_EQ(f->Edit1->palette().color(QPalette::Base), QColor(0, 255, 255));
    QTest::keyClicks(f->Edit1, "beatriz");
    EXPECT_EQ(f->EditNome->text(), "100% FELIZ"); // nothing happens until asked
    click(f->SpeedButton1);
    EXPECT_EQ(f->EditNome->text(), "BEATRIZ");

    f->Edit1->clear();
    // With Auto checked, each keystroke in Edit1 searches without the button.
    click(f->Auto);
    EXPECT_TRUE(f->Auto->isChecked());
    QStringList seen;
    for (const QChar c : QString("marcos")) {
        QTest::keyClicks(f->Edit1, QString(c));
        seen << f->EditNome->text();
    }
    // Each letter finds the first name that begins with what is typed so far.
    EXPECT_EQ(seen, QStringList({"MARCOS", "MARCOS", "MARCOS", "MARCOS", "MARCOS", "MARCOS"}));
    // Three Backspaces turn "marcos" into "mar", and "ia" then makes "maria".
    for (int i = 0; i < 3; ++i)
        QTest::keyClick(f->Edit1, Qt::Key_Backspace);
    QTest::keyClicks(f->Edit1, "ia");
    EXPECT_EQ(f->EditNome->text(), "MARIA");
    EXPECT_EQ(f->DBGrid1->currentIndex().data().toString(), "MARIA");
    // Typing a text that no name begins with says so by the box's colour, without a message.
    QTest::keyClicks(f->Edit1, "X");
    EXPECT_EQ(f->EditNome->text(), "MARIA");
    // Set while no name begins with the text and cleared as soon as one does again.
    EXPECT_TRUE(f->Edit1->property("naoEncontrado").toBool());
    EXPECT_TRUE(modals.texts.isEmpty());
    QTest::keyClick(f->Edit1, Qt::Key_Backspace);
    EXPECT_FALSE(f->Edit1->property("naoEncontrado").toBool());

    // The button finds a part of a name, accents and case aside, and says when nothing begins so.
    click(f->Auto);
    f->Edit1->clear();
    // "ed" finds ÉDSON although its first letter is accented.
    QTest::keyClicks(f->Edit1, "ed");
    click(f->SpeedButton1);
    EXPECT_EQ(f->EditNome->text(), "ÉDSON");
    f->Edit1->clear();
    QTest::keyClicks(f->Edit1, "zz");
    click(f->SpeedButton1);
    EXPECT_EQ(f->EditNome->text(), "ÉDSON");
    // The message quotes the text upper case.
    EXPECT_EQ(modals.texts, QStringList({"Nenhum nome da lista começa com \"ZZ\"."}));
}

class SearchWindow : public UiTest {
    // The search window tests start with kList in the table.
    void prepare() override { add(kList); }
};

TEST_F(SearchWindow, FieldsMatchesAndLiteralText) {
    Form4* f = app->form4;
    ASSERT_TRUE(showAndWait(f));
    Modals modals;
    EXPECT_EQ(f->windowTitle(), "Pesquisa:");
    // The defaults are the names field with the "containing" match.
    EXPECT_TRUE(f->RB1->isChecked());
    EXPECT_TRUE(f->comtex->isChecked());
    EXPECT_EQ(f->Query1->rowCount(), 0); // empty until the first search
    EXPECT_EQ(f->comtex->toolTip(), "Pesquisa contatos que contenham a seqüência indicada de caracteres");

    struct Case {
        QRadioButton* field;
        QRadioButton* match;
        QString typed;
        bool byEnter;
        QStringList names;
        QString status;
    };
    // The cases cover the three fields (RB1 names, RB2 numbers, RB3 DDDs) and the three match
    // kinds (comtex containing, initex beginning, fintex ending), by Enter or by the vai button.
    // The quote and percent cases show the typed text is matched literally. A double quote that no
    // name begins with empties the grid and adds the not-found note to the status. An empty text
    // with "containing" matches every row without that note.
    const QList<Case> cases = {
        {f->RB1, f->comtex, "'", true, {"O'HARA"}, "Pesquisando todos os nomes contendo: '"},
        {f->RB1, f->comtex, "%", false, {"100% FELIZ"}, "Pesquisando todos os nomes contendo: %"},
        {f->RB1,
         f->initex,
         "mar",
         true,
         {"MARCOS", "MARIA"},
         "Pesquisando todos os nomes iniciados com: MAR"},
        {f->RB1,
         f->fintex,
         "a",
         true,
         {"ANA PAULA", "MARIA", "O'HARA"},
         "Pesquisando todos os nomes terminados com: A"},
        {f->RB1,
         f->initex,
         "\"",
         true,
         {},
         "Pesquisando todos os nomes iniciados com: \"  -  Nenhum contato foi encontrado."},
        {f->RB2,
         f->initex,
         "9999",
         false,
         {"MARCOS", "MARIA"},
         "Pesquisando todos os números de telefone iniciados com: 9999"},
        {f->RB2,
         f->comtex,
         "-2",
         true,
         {"ANTONIO", "O'HARA"},
         "Pesquisando todos os números de telefone contendo: -2"},
        {f->RB3,
         f->fintex,
         "1",
         true,
         {"100% FELIZ", "ANA PAULA", "ANTONIO", "BEATRIZ", "MARCOS", "MARIA", "O'HARA", "7 MARES", "ÉDSON"},
         "Pesquisando todos os DDDs terminados com: 1"},
        {f->RB3, f->initex, "1", true, {"ANA PAULA", "MARIA"}, "Pesquisando todos os DDDs iniciados com: 1"},
        {f->RB3, f->comtex, "", false, {}, "Pesquisando todos os DDDs contendo: "},
    };
    for (const Case& c : cases) {
        click(c.field);
        click(c.match);
        f->Edit1->clear();
        QTest::keyClicks(f->Edit1, c.typed);
        if (c.byEnter)
            QTest::keyClick(f->Edit1, Qt::Key_Return);
        else
            click(f->vai);
        // A case that lists no names and typed nothing expects every stored name. Both lists are
        // sorted, so grid order plays no part.
        QStringList got = gridNames(f->Query1),
                    expected = c.names.isEmpty() && c.typed.isEmpty() ? allNames() : c.names;
        got.sort();
        expected.sort();
        EXPECT_EQ(got, expected) << c.status.toStdString();
        // The status repeats the typed text upper case, for example "mar" as MAR.
        EXPECT_EQ(f->StatusBar1->text(), c.status);
    }
    EXPECT_TRUE(modals.texts.isEmpty()) << modals.texts.join("; ").toStdString();
    EXPECT_TRUE(f->isVisible());

    // The preview prints the rows found.
    click(f->RB1);
    click(f->initex);
    f->Edit1->clear();
    QTest::keyClicks(f->Edit1, "an");
    QTest::keyClick(f->Edit1, Qt::Key_Return);
    // After the search for "an" at the beginning, the preview is printed to a file to see that
    // exactly the rows found were printed.
    const QString pdf = printToPdf(app->form6, "pesquisa.pdf");
    click(f->visualizar);
    ASSERT_EQ(modals.previews, 1);
    const QString text = pdfText(pdf);
    EXPECT_TRUE(text.contains("FONARO 2.0 - Lista de telefones"));
    EXPECT_TRUE(text.contains("ANA PAULA"));
    EXPECT_TRUE(text.contains("ANTONIO"));
    EXPECT_FALSE(text.contains("MARIA"));
}

TEST_F(SearchWindow, AccentsAndCaseFoldedNothingFoundSaidAndPreviewBeforeAnySearch) {
    Form4* f = app->form4;
    ASSERT_TRUE(showAndWait(f));
    Modals modals;
    // Before any search the preview prints a list without rows, and no error.
    const QString empty = printToPdf(app->form6, "vazia.pdf");
    click(f->visualizar);
    ASSERT_EQ(modals.previews, 1);
    // With no search run yet, the report still has its column header and no rows.
    EXPECT_TRUE(pdfText(empty).contains("Nome:"));
    EXPECT_FALSE(pdfText(empty).contains("MARIA"));

    struct Case {
        QString typed;
        QStringList names;
        QString status;
    };
    // Unaccented and accented spellings both find ÉDSON. The status echoes what was typed, upper
    // case with its accents, and "zzz" adds the not-found note.
    const QList<Case> cases = {
        {"edson", {"ÉDSON"}, "Pesquisando todos os nomes contendo: EDSON"},
        {"édsón", {"ÉDSON"}, "Pesquisando todos os nomes contendo: ÉDSÓN"},
        {"zzz", {}, "Pesquisando todos os nomes contendo: ZZZ  -  Nenhum contato foi encontrado."},
    };
    for (const Case& c : cases) {
        f->Edit1->clear();
        typeText(f->Edit1, c.typed);
        QTest::keyClick(f->Edit1, Qt::Key_Return);
        EXPECT_EQ(gridNames(f->Query1), c.names) << c.typed.toStdString();
        EXPECT_EQ(f->StatusBar1->text(), c.status);
    }
    EXPECT_TRUE(modals.texts.isEmpty()) << modals.texts.join("; ").toStdString();
}

class UpdateWindow : public UiTest {
    void prepare() override { add(kList); }

protected:
    // A server folder written by another installation's export.
    QString exportedServer(const QList<Row>& rows) {
        // Builds a separate database file in the work folder, gives it a dados table, fills it
        // through add on the "outro" connection, closes it and copies it as dados.db into a
        // servidor folder.
        const QString server = biv::test::TestHome::current()->work() + "/servidor";
        QDir().mkpath(server);
        const QString other = biv::test::TestHome::current()->work() + "/outro.db";
        QString error;
        QSqlDatabase db = Database::openExtra("outro", other, false, &error);
        // This table has no Chave column, so add takes its three-column insert.
        QSqlQuery(db).exec(
            "create table dados (Nome varchar(255) not null collate nocase, Numero varchar(30), "
            "Ddd varchar(10), primary key (Nome)) without rowid");
        add(rows, "outro");
        // The handle is dropped before closeExtra, so no copy of the connection is still held when
        // it is removed.
        db = QSqlDatabase();
        Database::closeExtra("outro");
        // The file is copied only after its connection is closed, so the copy holds every row
        // written.
        QFile::copy(other, server + "/dados.db");
        return server;
    }
    // Opens the update window if it is hidden, puts the path in Edit1, clears earlier messages and
    // clicks Atualizar, then expects updated() to report the run finished.
    Form7* run(const QString& path, Modals& modals) {
        Form7* f = app->form7;
        if (!f->isVisible())
            showAndWait(f);
        f->Edit1->setText(path);
        modals.texts.clear();
        click(f->Atualizar);
        EXPECT_TRUE(updated(f));
        return f;
    }
};

TEST_F(UpdateWindow, ServerFolderPathsThatAreRefused) {
    Modals modals;
    Form7* f = app->form7;
    EXPECT_EQ(f->windowTitle(), "Atualização");
    // An empty path only brings the blank-field message; the memo keeps just its heading.
    run("", modals);
    EXPECT_EQ(modals.texts, QStringList({"O campo: \"Servidor / Caminho:\" está em branco..."}));
    EXPECT_EQ(memoLines(f), QStringList({"Status da atualização:"}));

    const QString missing = biv::test::TestHome::current()->work() + "/nao-existe";
    // For a folder that does not exist, the message shows the path with a final / added.
    run(missing, modals);
    EXPECT_EQ(modals.texts,
              QStringList({"O programa não obteve resposta do servidor, ou o caminho está incorreto...\n"
                           "\nServidor/Caminho:\n" +
                           missing + "/"}));
    EXPECT_EQ(memoLines(f), QStringList({"Status da atualização:", "Falha na atualização..."}));

    run(dir, modals); // the data folder itself
    ASSERT_EQ(modals.texts.size(), 1);
    EXPECT_TRUE(modals.texts[0].startsWith("O diretório do servidor é o próprio diretório de dados"));
    EXPECT_EQ(memoLines(f), QStringList({"Status da atualização:", "Falha na atualização..."}));
    // None of the refused paths changed the list.
    EXPECT_EQ(allNames().size(), kList.size());

    // Closing the window keeps what the edit holds, an empty path included.
    f->Edit1->clear();
    // Closing stores Edit1's text under atualizacao/servidor, creating the settings file even for
    // an empty value.
    f->close();
    EXPECT_TRUE(Config::read("atualizacao", "servidor").isEmpty());
    EXPECT_TRUE(QFile(configPath()).exists());
    showAndWait(f);
    f->Edit1->setText("/srv/fonaro");
    f->close();
    EXPECT_EQ(Config::read("atualizacao", "servidor"), "/srv/fonaro");
}

TEST_F(UpdateWindow, PartialOrDamagedServerFolderChangesNothing) {
    Modals modals;
    // The exported file's bytes are kept so a damaged copy of it can be written later.
    const QString server = exportedServer({{"OUTRO", "1", "1"}});
    const QByteArray good = biv::test::readFile(server + "/dados.db");
    const QStringList before = allNames();
    // Only the notes are there; then a damaged file.
    QFile::remove(server + "/dados.db");
    biv::test::writeFile(server + "/restaurar.txt", "notas");
    Form7* f = run(server, modals);
    const QStringList failed = {"Status da atualização:", "Dados.db -> Falha na cópia do arquivo...",
                                "1 Erros..."};
    EXPECT_EQ(memoLines(f), failed);
    EXPECT_TRUE(modals.texts.isEmpty()) << modals.texts.join("; ").toStdString();
    EXPECT_EQ(f->Gauge1->value(), 100);
    EXPECT_EQ(allNames(), before);

    // Dropping the last 1000 bytes damages the file. The memo shows the same failure, one message
    // carries the engine's reason naming the file, and the list stays as it was.
    biv::test::writeFile(server + "/dados.db", good.left(good.size() - 1000));
    run(server, modals);
    EXPECT_EQ(memoLines(f), failed);
    ASSERT_EQ(modals.texts.size(), 1); // the engine's reason
    EXPECT_TRUE(modals.texts[0].contains(server + "/dados.db"));
    EXPECT_EQ(allNames(), before);
    // The windows work on the unchanged list again.
    EXPECT_TRUE(app->form3->Table1->isOpen());
}

TEST_F(UpdateWindow, GoodServerFolderReplacesTheList) {
    Modals modals;
    const QString server = exportedServer({{"CARLOS", "1", "11"}, {"DORA", "2", "22"}});
    // The list window is open during the update, so its grid has to show the new rows too.
    ASSERT_TRUE(showAndWait(app->form2));
    Form7* f = run(server.chopped(0), modals); // typed without a final separator
    EXPECT_EQ(memoLines(f), QStringList({"Status da atualização:", "Dados.db -> Copiado com sucesso...",
                                         "Atualização concluída com sucesso..."}));
    EXPECT_EQ(modals.texts, QStringList({"Atualização concluída com sucesso..."}));
    EXPECT_EQ(allNames(), QStringList({"CARLOS", "DORA"}));
    EXPECT_EQ(gridNames(app->form2->Query1), QStringList({"CARLOS", "DORA"}));
    // The register's current record is the first of the new list.
    EXPECT_EQ(app->form3->Table1->current().nome, "CARLOS");
    EXPECT_EQ(f->Gauge1->value(), 100);
}

TEST_F(UpdateWindow, ServerFolderChosenInTheTree) {
    Modals modals;
    Form8* f = app->form8;
    // SpeedButton2 in the update window opens the folder chooser.
    click(app->form7->SpeedButton2);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(f));
    EXPECT_EQ(f->windowTitle(), "Selecionar diretório:");
    // Focus reaches the tree by tab without any node being clicked, so nothing is chosen and OK
    // refuses.
    f->directory->setFocus(Qt::TabFocusReason);
    click(f->OK);
    EXPECT_EQ(modals.texts, QStringList({"Diretório incorreto..."}));
    // The computer node names no folder.
    f->directory->scrollToItem(f->directory->computerItem());
    // A right click chooses the computer node, which chosenFolder reports as
    // FolderTree::kComputer. OK refuses it with a second message and the window stays open.
    QTest::mouseClick(f->directory->viewport(), Qt::RightButton, Qt::NoModifier,
                      f->directory->visualItemRect(f->directory->computerItem()).center());
    EXPECT_EQ(f->chosenFolder(), FolderTree::kComputer);
    click(f->OK);
    EXPECT_EQ(modals.texts.size(), 2);
    EXPECT_TRUE(f->isVisible());

    const QString server = biv::test::TestHome::current()->work() + "/servidor";
    QDir().mkpath(server);
    // A missing node would leave nothing to click, so the test stops there.
    ASSERT_TRUE(clickFolder(f->directory, server));
    EXPECT_EQ(f->chosenFolder(), server);
    // OK with a real folder closes the chooser, fills the update window's Edit1 and saves the
    // setting.
    click(f->OK);
    EXPECT_FALSE(f->isVisible());
    EXPECT_EQ(app->form7->Edit1->text(), server);
    EXPECT_EQ(Config::read("atualizacao", "servidor"), server);
    // Shown again, nothing is chosen until a node is clicked.
    app->form1->mnuConfigurar->trigger();
    // Opened again through Configurar servidor, the chooser starts with nothing chosen, and no
    // message was added.
    EXPECT_TRUE(f->chosenFolder().isEmpty());
    EXPECT_EQ(modals.texts.size(), 2);
}

class ExportWindow : public UiTest {
    void prepare() override { add(kList); }
};

TEST_F(ExportWindow, ExportAsksBeforeReplacingAnEarlierCopy) {
    Modals modals;
    Form10* f = app->form10;
    // The Exportar menu item opens the backup folder window.
    app->form1->mnuExportar->trigger();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(f));
    EXPECT_EQ(f->windowTitle(), "Selecionar diretório para cópia de segurança:");
    f->directorycop->setFocus(Qt::TabFocusReason);
    click(f->Exportar);
    EXPECT_EQ(modals.texts, QStringList({"Escolha um diretório..."}));
    // Left-clicking the computer node chooses it, and Exportar refuses it as no folder.
    QTest::mouseClick(f->directorycop->viewport(), Qt::LeftButton, Qt::NoModifier,
                      f->directorycop->visualItemRect(f->directorycop->computerItem()).center());
    click(f->Exportar);
    EXPECT_EQ(modals.texts.last(), "Diretório incorreto...");

    const QString base = biv::test::TestHome::current()->work() + "/backup";
    QDir().mkpath(base);
    ASSERT_TRUE(clickFolder(f->directorycop, base));
    modals.texts.clear();
    click(f->Exportar);
    // The export is waited for until the window reports it is no longer busy.
    ASSERT_TRUE(settle([f] { return !f->isBusy(); }));
    EXPECT_EQ(modals.texts, QStringList({"Banco de Dados exportado com sucesso..."}));
    // The copy goes into a fonarobkp folder under the chosen one, holding dados.db and
    // restaurar.txt, whose text begins with the creation date.
    const QString bkp = base + "/fonarobkp/";
    EXPECT_TRUE(QFileInfo(bkp + "dados.db").isFile());
    const QByteArray notes = biv::test::readFile(bkp + "restaurar.txt");
    EXPECT_TRUE(notes.startsWith("Data de criação destes arquivos: "));
    const QByteArray db = biv::test::readFile(bkp + "dados.db");

    // A second export asks; "Não" leaves both files as they were.
    biv::test::writeFile(bkp + "restaurar.txt", "anotado pelo usuario");
    // One more row makes the second copy distinguishable: it holds kList.size() + 1 = 10 names.
    add({{"NOVO NOME", "1", "1"}});
    modals.texts.clear();
    // Answering Não leaves both files byte for byte and keeps the chosen folder.
    modals.answer(QMessageBox::No);
    click(f->Exportar);
    EXPECT_EQ(modals.texts,
              QStringList({"Já existem arquivos de Banco de Dados do Fonaro neste diretório...\n" + bkp +
                           "\nDeseja substituir estes arquivos por uma nova cópia?"}));
    EXPECT_EQ(biv::test::readFile(bkp + "restaurar.txt"), "anotado pelo usuario");
    EXPECT_EQ(biv::test::readFile(bkp + "dados.db"), db);
    EXPECT_EQ(f->chosenFolder(), base);

    modals.answer(QMessageBox::Yes);
    click(f->Exportar);
    ASSERT_TRUE(settle([f] { return !f->isBusy(); }));
    EXPECT_EQ(modals.texts.last(), "Banco de Dados exportado com sucesso...");
    EXPECT_TRUE(biv::test::readFile(bkp + "restaurar.txt").startsWith("Data de criação"));
    QString error;
    // The new copy is opened on a second connection so its rows can be counted.
    QSqlDatabase copy = Database::openExtra("copia", bkp + "dados.db", true, &error);
    EXPECT_EQ(names(wholeTableStatement(), "copia").size(), kList.size() + 1);
    copy = QSqlDatabase();
    Database::closeExtra("copia");
    // Only the two files remain, with no hidden or leftover entries.
    EXPECT_EQ(QDir(bkp).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList({"dados.db", "restaurar.txt"}));
}

class Compaction : public UiTest {
    void prepare() override {
        // 20000 generated rows, of which the delete below removes most.
        addMany(20000);
        // Names are compared as text, so every name above NOME 0000500 goes and 500 rows remain.
        // The file keeps the freed space that compaction can give back.
        QSqlQuery(Database::connection()).exec("delete from dados where Nome > 'NOME 0000500'");
    }
};

TEST_F(Compaction, ShrinksTheFileAndBringsTheMainWindowBack) {
    Modals modals;
    ASSERT_TRUE(showAndWait(app->form1));
    showAndWait(app->form2);
    const qint64 before = QFileInfo(databasePath()).size();
    // Answering Não does nothing: no progress window and the same file size.
    modals.answer(QMessageBox::No);
    app->form1->mnuCompactar->trigger();
    EXPECT_FALSE(app->formBar->isVisible());
    EXPECT_EQ(QFileInfo(databasePath()).size(), before);

    modals.answer(QMessageBox::Yes);
    // Answering Sim shows the progress window with its cancel button enabled.
    app->form1->mnuCompactar->trigger();
    FormBar* bar = app->formBar;
    EXPECT_TRUE(bar->isVisible());
    EXPECT_TRUE(bar->BCancelar->isEnabled());
    // Waits until the list window reports the compaction has ended.
    ASSERT_TRUE(settle([&] { return !app->form2->compacting(); }));
    EXPECT_FALSE(bar->BCancelar->isEnabled());
    // The last message is the warning itself; completion is reported in the progress window's
    // label, not by a message box.
    EXPECT_EQ(modals.texts.last(),
              "Com este procedimento, todas as informações que não estiverem salvas serão "
              "perdidas.\nTem certeza que deseja continuar?");
    EXPECT_TRUE(bar->isVisible());
    EXPECT_EQ(bar->Label1->text(), "Processo concluído.");
    EXPECT_EQ(bar->Bar->value(), 100);
    EXPECT_TRUE(bar->B1->isEnabled());
    // After compaction the main and list windows stay hidden until B1 is clicked.
    EXPECT_FALSE(app->form1->isVisible());
    EXPECT_FALSE(app->form2->isVisible());
    // With 500 of 20000 rows left, the file must come out at least five times smaller.
    EXPECT_LT(QFileInfo(databasePath()).size() * 5, before);
    EXPECT_EQ(allNames().size(), 500);
    EXPECT_TRUE(app->form3->Table1->isOpen());
    click(bar->B1);
    EXPECT_TRUE(app->form1->isVisible());
    EXPECT_FALSE(bar->isVisible());
    // The two messages are the two warnings, one for each trigger.
    EXPECT_EQ(modals.texts.size(), 2);
}

TEST_F(Compaction, FailureReopensTheTablesAndTheMainWindow) {
    Modals modals;
    ASSERT_TRUE(showAndWait(app->form1));
    // A statement left running on the connection keeps the engine from rewriting the file.
    QSqlQuery busy(Database::connection());
    // Forward-only and stepped once, so the statement is still active on the connection.
    busy.setForwardOnly(true);
    ASSERT_TRUE(busy.exec("select * from dados"));
    ASSERT_TRUE(busy.next());
    modals.answer(QMessageBox::Yes);
    app->form1->mnuCompactar->trigger();
    FormBar* bar = app->formBar;
    ASSERT_TRUE(settle([&] { return !app->form2->compacting(); }));
    ASSERT_EQ(modals.texts.size(), 2);
    // The second message is the engine being unable to compact, reworded for the user.
    EXPECT_EQ(modals.texts[1],
              "O Banco de Dados está em uso por outro programa. Tente novamente em instantes.");
    EXPECT_EQ(bar->Label1->text(), "Falha na compactação.");
    EXPECT_TRUE(bar->B1->isEnabled());
    EXPECT_TRUE(app->form1->isVisible());
    EXPECT_TRUE(app->form3->Table1->isOpen());
    // The register reopens at the first record, NOME 0000001 as addMany names it.
    EXPECT_EQ(app->form3->EditNome->text(), "NOME 0000001");
    // The statement is finished before the progress window is closed, leaving the connection free
    // for teardown.
    busy.finish();
    click(bar->B1);
    EXPECT_FALSE(bar->isVisible());
}

// ---- long work: windows keep answering, cancel, close and stop from outside -----------------

class LongWork : public UiTest {
    // 3000 generated contacts give each kind of work something to copy.
    void prepare() override { addMany(3000); }

protected:
    // Another program holds the database: the work waits for it until cancelled. (It can take
    // the database only while the windows read nothing from it.)
    void holdDatabase() {
        app->closeTables();
        QString error;
        // A second connection to the same file, named like another program, takes the exclusive
        // transaction.
        QSqlDatabase db = Database::openExtra("outro_programa", databasePath(), false, &error);
        m_lock = std::make_unique<QSqlQuery>(db);
        ASSERT_TRUE(m_lock->exec("begin exclusive"));
    }
    // Does nothing when no lock is held, so TearDown can call it after a test that already
    // released the database.
    void releaseDatabase() {
        if (!m_lock)
            return;
        m_lock->exec("rollback");
        m_lock.reset();
        Database::closeExtra("outro_programa");
    }
    // The App is destroyed first so its work and connections end before the lock is rolled back
    // and the base fixture tears down.
    void TearDown() override {
        app.reset();
        releaseDatabase();
        UiTest::TearDown();
    }
    // Lists the entries whose name starts with a dot or ends in -journal; an empty result means no
    // temporary or journal file was left in the folder.
    static QStringList hidden(const QString& folder) {
        QStringList out;
        for (const QString& e :
             QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot))
            if (e.startsWith('.') || e.endsWith("-journal"))
                out << e;
        return out;
    }
    // Counts timer ticks on the windows' thread: the windows answer while it grows.
    struct Ticks {
        // A 10 ms timer counted on the windows' thread; reaching ten ticks within three seconds
        // shows the event loop kept running while the work waited.
        QTimer timer;
        int n = 0;
        Ticks() {
            QObject::connect(&timer, &QTimer::timeout, [this] { ++n; });
            timer.start(10);
        }
    };
    // Exports the current database into a servidor folder, giving the update a valid source.
    QString server() {
        const QString d = biv::test::TestHome::current()->work() + "/servidor";
        QDir().mkpath(d);
        QString error;
        EXPECT_TRUE(Maintenance::exportTo(d, &error)) << error.toStdString();
        return d;
    }
    // Starts each kind of work through its window; it then waits for the held database.
    enum Kind { Update, Export, Compaction };
    // Each kind is started through its own window and checked to be busy right after the click.
    void start(Kind k, const QString& folder) {
        switch (k) {
        case Update:
            showAndWait(app->form7);
            app->form7->Edit1->setText(folder);
            click(app->form7->Atualizar);
            EXPECT_TRUE(app->form7->isBusy());
            break;
        case Export: {
            app->form1->mnuExportar->trigger();
            EXPECT_TRUE(QTest::qWaitForWindowExposed(app->form10));
            EXPECT_TRUE(clickFolder(app->form10->directorycop, folder));
            click(app->form10->Exportar);
            EXPECT_TRUE(app->form10->isBusy());
            break;
        }
        case Compaction:
            // Compaction asks first, so the answer Sim is given before the menu item is triggered.
            m_modals->answer(QMessageBox::Yes);
            app->form1->mnuCompactar->trigger();
            EXPECT_TRUE(app->form2->compacting());
            break;
        }
        // The job is running (after the compaction's pause) and waiting for the database.
        EXPECT_TRUE(waitUntil([] { return !Job::running().isEmpty(); }, 3000));
    }
    // Query holding the exclusive transaction on the outro_programa connection; null when nothing
    // is held.
    std::unique_ptr<QSqlQuery> m_lock;
    // Kept by the fixture so start can give the compaction's answer; the closing test resets it
    // before the App.
    std::unique_ptr<Modals> m_modals;
};

TEST_F(LongWork, CancelButtonsStopTheWorkAndTheWindowsAnswerMeanwhile) {
    m_modals = std::make_unique<Modals>();
    ASSERT_TRUE(showAndWait(app->form1));
    const QString srv = server();
    const QString base = biv::test::TestHome::current()->work() + "/backup";
    QDir().mkpath(base);
    const QStringList before = allNames();
    // The database file's exact bytes; each cancelled run must leave them unchanged.
    const QByteArray file = biv::test::readFile(databasePath());
    for (Kind k : {Update, Export, Compaction}) {
        holdDatabase();
        // The update reads from the server folder; export and compaction are given the backup
        // folder.
        start(k, k == Update ? srv : base);
        Ticks ticks;
        EXPECT_TRUE(waitUntil([&] { return ticks.n >= 10; }, 3000)) << k; // the windows answer
        ASSERT_EQ(Job::running().size(), 1) << k;
        Job* job = Job::running().first();
        // The cancel button of the window that started this kind of work.
        click(k == Update   ? app->form7->Cancelar
              : k == Export ? app->form10->Cancelar
                            : app->formBar->BCancelar);
        // The work ends within half a second of the click.
        EXPECT_TRUE(job->wait(500)) << k;
        // The lock is released only after the job has ended, so it was the cancel that stopped it,
        // not the freed database.
        releaseDatabase();
        EXPECT_TRUE(settle([&] {
            return !app->form7->isBusy() && !app->form10->isBusy() && !app->form2->compacting();
        })) << k;
        EXPECT_EQ(allNames(), before) << k;
        EXPECT_EQ(biv::test::readFile(databasePath()), file) << k;
        // No journal or dot file is left in the data folder after a cancel.
        EXPECT_EQ(hidden(dir), QStringList()) << k;
    }
    EXPECT_EQ(memoLines(app->form7).last(), "Atualização cancelada: a lista não foi alterada.");
    EXPECT_TRUE(m_modals->texts.contains("Exportação cancelada: nada foi gravado na pasta."));
    EXPECT_FALSE(QFileInfo::exists(base + "/fonarobkp/dados.db"));
    EXPECT_EQ(hidden(base + "/fonarobkp"), QStringList());
    EXPECT_EQ(app->formBar->Label1->text(), "Compactação cancelada: nada foi alterado.");
    EXPECT_TRUE(app->form1->isVisible());
    EXPECT_TRUE(app->form3->Table1->isOpen());
}

TEST_F(LongWork, ClosingTheProgramOrAStopFromOutsideMidWorkLeavesEverythingWhole) {
    const QString srv = server();
    const QString base = biv::test::TestHome::current()->work() + "/backup";
    QDir().mkpath(base);
    const QStringList before = allNames();
    const QByteArray file = biv::test::readFile(databasePath());
    for (Kind k : {Update, Export, Compaction}) {
        for (bool bySignal : {false, true}) {
            // The App destroyed at the end of the previous round is built again here.
            if (!app)
                app = std::make_unique<App>();
            m_modals = std::make_unique<Modals>();
            ASSERT_TRUE(showAndWait(app->form1));
            bool closed = false;
            QObject::connect(app->form1, &Form1::closed, [&] { closed = true; });
            // On SIGTERM the handler closes the main window, the same path as closing it by hand.
            ASSERT_TRUE(installTerminationHandler(app->form1, [this] { app->form1->close(); }));
            holdDatabase();
            start(k, k == Update ? srv : base);
            if (bySignal)
                ::raise(SIGTERM);
            else
                app->form1->close();
            // The closed signal sets the flag; both a direct close and the signal have to reach
            // it.
            ASSERT_TRUE(waitUntil([&] { return closed; })) << k << bySignal;
            // What the program does once its main window is closed: the windows go.
            QElapsedTimer t;
            // Destroying the App, with the work still waiting for the lock, must take under two
            // seconds and leave no job running.
            t.start();
            m_modals.reset();
            app.reset();
            EXPECT_LT(t.elapsed(), 2000) << k << bySignal;
            EXPECT_TRUE(Job::running().isEmpty());
            // The lock is released only after the App is gone, so nothing could have been written
            // while it was held.
            releaseDatabase();
            EXPECT_EQ(allNames(), before) << k << bySignal;
            EXPECT_EQ(biv::test::readFile(databasePath()), file) << k << bySignal;
            EXPECT_EQ(hidden(dir), QStringList()) << k << bySignal;
            EXPECT_FALSE(QFileInfo::exists(base + "/fonarobkp/dados.db")) << k << bySignal;
            EXPECT_EQ(hidden(base + "/fonarobkp"), QStringList()) << k << bySignal;
        }
    }
}

TEST_F(LongWork, FolderWindowsCanBeEnlarged) {
    // Both folder windows are made 300 by 200 px larger, and each tree must then be wider than the
    // whole window was at first.
    for (QDialog* d : std::initializer_list<QDialog*>{app->form10, app->form8}) {
        ASSERT_TRUE(showAndWait(d));
        const QSize first = d->size();
        d->resize(first + QSize(300, 200));
        EXPECT_TRUE(waitUntil([&] { return d->size() == first + QSize(300, 200); }))
            << d->objectName().toStdString();
        QWidget* tree = d->findChild<QTreeWidget*>();
        ASSERT_TRUE(tree);
        // The tree is compared with the window's first width, so it has to have grown with the
        // window.
        EXPECT_GT(tree->width(), first.width()) << d->objectName().toStdString();
        d->close();
    }
}

#include "ServerUiTest.moc"
