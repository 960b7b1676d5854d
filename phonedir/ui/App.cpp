/*
 * Builds every window of the program once, in a fixed order, and keeps one global pointer to
 * itself, so the windows reach each other through app(). The destructor first cancels running
 * jobs, then deletes the windows in reverse order of creation. closeTables and reopenTables
 * bracket work that replaces the database file. hideWindows clears the screen for a compaction.
 */
#include "App.h"

#include "Form1.h"
#include "Form2.h"
#include "Form4.h"
#include "Form7.h"
#include "Form8.h"
#include "Job.h"
#include "ReportForm.h"
#include "Sobre.h"
#include "Widgets.h"
#ifdef FONARO_SERVER
#include "Form10.h"
#include "Form3.h"
#include "FormBar.h"
#endif

#include <QApplication>

namespace fonaro {

// Set by the constructor and cleared by the destructor only while it still points at that object,
// so instance() gives nullptr before construction and after destruction.
static App* g_app = nullptr;

App* App::instance() {
    return g_app;
}

App::App() {
    g_app = this;
    form1 = new Form1;
    form2 = new Form2;
#ifdef FONARO_SERVER
    form3 = new Form3;
#endif
    form4 = new Form4;
    form5 = new ReportForm("Form5", QString::fromUtf8("Impressão"), "FONARO 2.0 - Lista de telefones");
    // form5 gets its whole-table source once, here; form6's source is set each time a tab is
    // previewed.
    form5->setSource(wholeTableStatement());
    form6 = new ReportForm("Form6", QString::fromUtf8("Impressão da Pesquisa:"),
                           "FONARO 2.0 - Lista de telefones");
    sobre = new Sobre;
    form7 = new Form7;
    form8 = new Form8;
#ifdef FONARO_SERVER
    formBar = new FormBar;
    form10 = new Form10;
#endif
}

App::~App() {
    // Work still running (the program closing, or a stop from outside) is cancelled and
    // waited for before its windows and the database go: each leaves the files as they were.
    Job::cancelAll();
#ifdef FONARO_SERVER
    // Windows go in reverse order of creation, with Form1 last.
    delete form10;
    delete formBar;
#endif
    delete form8;
    delete form7;
    delete sobre;
    delete form6;
    delete form5;
    delete form4;
#ifdef FONARO_SERVER
    delete form3;
#endif
    delete form2;
    delete form1;
    if (g_app == this)
        g_app = nullptr;
}

void App::closeTables() {
    form2->closeQuery();
#ifdef FONARO_SERVER
    form3->closeTable();
#endif
    form4->closeQuery();
}

void App::reopenTables() {
#ifdef FONARO_SERVER
    // form4's search query is not reopened here, only the register table and the list query.
    form3->openTable();
#endif
    form2->reloadQuery();
}

void App::hideWindows() {
    // formBar, form10, form5 and form6 are not in this list, so the bar and export windows stay on
    // screen.
    for (QWidget* w : std::initializer_list<QWidget*>{form1, form2,
#ifdef FONARO_SERVER
                                                      form3,
#endif
                                                      form4, sobre, form7, form8})
        w->hide();
}

} // namespace fonaro
