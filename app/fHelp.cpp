/*
 * Builds the help dialog: a read-only text of usage steps above a row holding a link and two
 * buttons. The link and the New release button both open the home page in the active panel. The
 * text comes from the static HelpText, and fonts, size and centring are applied on the first show
 * only.
 */
#include "fHelp.h"

#include "mForms.h"
#include "mMain.h"
#include "mSettings.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

fHelp::fHelp(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("fHelp"));
    setWindowTitle(QStringLiteral("Help"));

    txtHelp = new QPlainTextEdit(this);
    txtHelp->setObjectName(QStringLiteral("txtHelp"));
    txtHelp->setReadOnly(true);
    txtHelp->setPlainText(HelpText());
    // The text area takes the spare height of the layout and never shrinks below 760 by 160
    // pixels.
    txtHelp->setMinimumSize(760, 160);
    auto* lblMore = new QLabel(QStringLiteral("For more details, please visit"), this);
    lblMore->setObjectName(QStringLiteral("lblMore"));
    lblHomeLink = new LinkLabel(HomePageAddress(), this);
    lblHomeLink->setObjectName(QStringLiteral("lblHomeLink"));
    cmdNewRelease = new QPushButton(QStringLiteral("&New release"), this);
    cmdNewRelease->setObjectName(QStringLiteral("cmdNewRelease"));
    cmdOk = new QPushButton(QStringLiteral("&Ok"), this);
    cmdOk->setObjectName(QStringLiteral("cmdOk"));
    cmdOk->setDefault(true);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(txtHelp, 1);
    auto* row = new QHBoxLayout;
    row->addWidget(lblMore);
    row->addWidget(lblHomeLink);
    row->addStretch();
    row->addWidget(cmdNewRelease);
    row->addWidget(cmdOk);
    layout->addLayout(row);

    // One handler serves both the link and the New release button, so both open the same address
    // in the active panel rather than in a separate program.
    auto openHome = [] { OpenInActivePanel(HomePageAddress()); };
    connect(lblHomeLink, &LinkLabel::clicked, this, openHome);
    connect(cmdNewRelease, &QPushButton::clicked, this, openHome);
    connect(cmdOk, &QPushButton::clicked, this, &QDialog::accept);
}

// Static, so the text can be read without making a dialog; the lines are joined with single
// newlines into one block.
QString fHelp::HelpText() {
    return QStringList{
        QStringLiteral("How to use Bivantrol?"),
        QStringLiteral(" 1. To explore upper folder, [DOUBLE-CLICK empty space] of each panel. "),
        QStringLiteral(
            " 2. To explore any folders, use [LEFT-TOP button] or [LEFT-BOTTOM button] of each panel. "),
        QStringLiteral(
            " 3. To explore web pages, press [LEFT-TOP button] then [FAVORITE] and double-click the "
            "shortcut on the panel."),
        QStringLiteral(
            " 4. To compress/decompress files, use [DRAG-AND-DROP interface] bewteen panel and archiver "
            "window "),
        QStringLiteral(
            " 5. To upload/download files by FTP client, use [DRAG-AND-DROP interface] bewteen panel and "
            "ftp window.")}
        .join(QLatin1Char('\n'));
}

void fHelp::showEvent(QShowEvent* event) {
    // Runs once per dialog: later shows keep the font, size and place that the first show gave,
    // even if the user moved the window.
    if (!m_loaded) {
        m_loaded = true;
        ApplyFontToControls(this, ProgramSettings().FontName);
        adjustSize();
        CenterForm(this);
    }
    QDialog::showEvent(event);
}
