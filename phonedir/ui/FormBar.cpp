#include "FormBar.h"

#include "App.h"
#include "Form1.h"
#include "Form2.h"

#include <QCloseEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

namespace fonaro {

FormBar::FormBar() {
    setObjectName("FormBar");
    setWindowTitle("Compactando Banco de Dados:");
    setModal(false);
    // Always on top and without a close box: it closes through "Fechar" once the work is done.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowStaysOnTopHint);
    setFixedSize(461, 87);
    Label1 = new QLabel(QString::fromUtf8("Ação:"), this);
    Label1->setObjectName("Label1");
    QFont f = Label1->font();
    f.setBold(true);
    Label1->setFont(f);
    Label1->setAutoFillBackground(true);
    Label1->setGeometry(8, 8, 445, 20);
    Bar = new QProgressBar(this);
    Bar->setObjectName("Bar");
    Bar->setRange(0, 100);
    Bar->setGeometry(8, 34, 236, 20);
    // Stops the compaction while it runs; the file then stays as it was.
    BCancelar = new QPushButton("Cancelar", this);
    BCancelar->setObjectName("BCancelar");
    BCancelar->setEnabled(false);
    BCancelar->setGeometry(252, 31, 97, 27);
    connect(BCancelar, &QPushButton::clicked, this, [] { app().form2->cancelCompaction(); });
    B1 = new QPushButton("Fechar", this);
    B1->setObjectName("B1");
    B1->setEnabled(false);
    B1->setGeometry(356, 31, 97, 27);
    connect(B1, &QPushButton::clicked, this, &FormBar::fecharClick);
}

void FormBar::showEvent(QShowEvent* e) {
    RampDialog::showEvent(e);
    if (!m_placed) {
        m_placed = true;
        centreOnScreen(this);
    }
    Label1->setText("Compactando Tabelas...");
    B1->show();
}

void FormBar::fecharClick() {
    app().form1->show();
    hide();
}

void FormBar::closeEvent(QCloseEvent* e) {
    // Only once the work is done; then closing is the same as "Fechar".
    e->ignore();
    if (B1->isEnabled())
        fecharClick();
}

void FormBar::reject() {
    if (B1->isEnabled())
        fecharClick();
}

} // namespace fonaro
