/*
 * Builds a self-deleting about dialog that stacks the program's caption, its version text and two
 * links, with the links opened through the platform launcher rather than by the label.
 */
#include "fAbout.h"

#include "fMain.h"
#include "platform/Launcher.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#ifndef BIVOCR_VERSION_MAJOR
#define BIVOCR_VERSION_MAJOR 1
#define BIVOCR_VERSION_MINOR 0
#define BIVOCR_VERSION_REVISION 0
#endif

QString fAbout::HomePage() {
    return QStringLiteral("https://bivantrol.org/");
}

QString fAbout::MailAddress() {
    return QStringLiteral("support@bivantrol.org");
}

QString fAbout::VersionText() {
    return QStringLiteral("Version %1.%2.0.%3")
        .arg(BIVOCR_VERSION_MAJOR)
        .arg(BIVOCR_VERSION_MINOR)
        .arg(BIVOCR_VERSION_REVISION);
}

fAbout::fAbout(QWidget* parent) : QDialog(parent) {
    setObjectName("fAbout");
    setWindowTitle(QStringLiteral("About BivOCR"));
    setAttribute(Qt::WA_DeleteOnClose);

    lblTitle = new QLabel(fMain::Caption(), this);
    lblTitle->setObjectName("lblTitle");
    QFont bold = lblTitle->font();
    bold.setBold(true);
    lblTitle->setFont(bold);
    lblVersion = new QLabel(VersionText(), this);
    lblVersion->setObjectName("lblVersion");
    // Makes a rich-text label with one link; both the address and the shown text are HTML-escaped
    // so they appear literally.
    auto link = [this](const QString& name, const QString& shown, const QString& url) {
        auto* l = new QLabel(
            QStringLiteral("<a href=\"%1\">%2</a>").arg(url.toHtmlEscaped(), shown.toHtmlEscaped()), this);
        l->setObjectName(name);
        l->setTextFormat(Qt::RichText);
        l->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
        // Qt does not open the link itself; linkActivated hands the address to the launcher
        // instead.
        l->setOpenExternalLinks(false);
        connect(l, &QLabel::linkActivated, this, [](const QString& u) { biv::Launcher::openUrl(u); });
        return l;
    };
    lblHome = link("lblHome", HomePage(), HomePage());
    // The mail link shows the bare address but opens it with the mailto: scheme.
    lblMail = link("lblMail", MailAddress(), QStringLiteral("mailto:") + MailAddress());
    cmdOK = new QPushButton(QStringLiteral("OK"), this);
    cmdOK->setObjectName("cmdOK");
    cmdOK->setDefault(true);
    // Closing is enough, since the dialog deletes itself on close.
    connect(cmdOK, &QPushButton::clicked, this, &QDialog::close);

    auto* box = new QVBoxLayout(this);
    box->addWidget(lblTitle);
    box->addWidget(lblVersion);
    box->addSpacing(8);
    box->addWidget(lblHome);
    box->addWidget(lblMail);
    box->addSpacing(8);
    box->addWidget(cmdOK, 0, Qt::AlignRight);
}
