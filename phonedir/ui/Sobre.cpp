/*
 * Builds the about dialog: a title, the build kind, the data folder, a help link and an OK button.
 * The link carries the help file's local address, but activating it ignores that address and calls
 * openHelp, which also installs the page when it is missing.
 */
#include "Sobre.h"

#include "FonaroPaths.h"

#include <QLabel>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

namespace fonaro {

Sobre::Sobre() {
    setObjectName("sobre");
    setWindowTitle("SOBRE");
    setModal(false);
    auto lay = new QVBoxLayout(this);
    auto title = new QLabel("FONARO 2.0 - Lista de telefones", this);
    QFont f = title->font();
    f.setBold(true);
    f.setPointSizeF(f.pointSizeF() * 1.4);
    title->setFont(f);
    title->setAlignment(Qt::AlignCenter);
    lay->addWidget(title);
    // kServerBuild is fixed at compile time by FONARO_TERMINAL, so each build shows a single kind.
    const QString version = kServerBuild ? "Servidor" : "Terminal";
    auto text = new QLabel(QString::fromUtf8("Versão %1 para Linux\n\n"
                                             "Desenvolvido pela equipe do Bivantrol para Linux.\n\n"
                                             "Dados do programa em:\n%2")
                               .arg(version, dataDir()),
                           this);
    text->setObjectName("creditos");
    text->setAlignment(Qt::AlignCenter);
    // Selectable text lets the data folder path be copied.
    text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    lay->addWidget(text);
    auto help =
        new QLabel(QString("<a href=\"%1\">Ajuda do programa</a>")
                       .arg(QUrl::fromLocalFile(helpPath()).toString(QUrl::FullyEncoded).toHtmlEscaped()),
                   this);
    help->setObjectName("link");
    help->setAlignment(Qt::AlignCenter);
    help->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    connect(help, &QLabel::linkActivated, this, [this] { openHelp(this); });
    lay->addWidget(help);
    auto ok = new QPushButton("OK", this);
    ok->setObjectName("OK");
    connect(ok, &QPushButton::clicked, this, &QWidget::close);
    lay->addWidget(ok, 0, Qt::AlignCenter);
}

} // namespace fonaro
