/*
 * Builds the about window: a large bold title, the version, two link labels, a read-only feature
 * list and an OK button, stacked in a fixed-size column. The title, the version and the settings
 * font are applied on the first show only. The window is then fitted to its contents and centred
 * on its parent. Every show brings the window to the top. The home link opens the home page in the
 * active panel, and the contact link runs a bug report.
 */
#include "fAboutBivantrol.h"

#include "mForms.h"
#include "mMain.h"
#include "mSettings.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

fAboutBivantrol::fAboutBivantrol(QWidget* parent)
    : QDialog(parent, (parent ? Qt::Dialog : Qt::Tool) | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
    setObjectName(QStringLiteral("fAboutBivantrol"));
    setWindowTitle(QStringLiteral("About Bivantrol"));

    lblTitle = new QLabel(QStringLiteral("Title"), this);
    lblTitle->setObjectName(QStringLiteral("lblTitle"));
    QFont big = lblTitle->font();
    // 1.8 times the inherited size, e.g. 10 pt becomes 18 pt.
    big.setPointSizeF(big.pointSizeF() * 1.8);
    big.setBold(true);
    lblTitle->setFont(big);
    lblVersion = new QLabel(QStringLiteral("Version"), this);
    lblVersion->setObjectName(QStringLiteral("lblVersion"));
    lblHomeLink = new LinkLabel(HomePageAddress(), this);
    lblHomeLink->setObjectName(QStringLiteral("lblHomeLink"));
    lblContact = new LinkLabel(SupportAddress(), this);
    lblContact->setObjectName(QStringLiteral("lblContact"));
    txtFeatures = new QPlainTextEdit(this);
    txtFeatures->setObjectName(QStringLiteral("txtFeatures"));
    txtFeatures->setReadOnly(true);
    txtFeatures->setPlainText(FeaturesText());
    txtFeatures->setMinimumSize(300, 220);
    cmdOK = new QPushButton(QStringLiteral("OK"), this);
    cmdOK->setObjectName(QStringLiteral("cmdOK"));
    cmdOK->setDefault(true);
    cmdOK->setAutoDefault(true);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(lblTitle);
    layout->addWidget(lblVersion);
    layout->addWidget(lblHomeLink);
    layout->addWidget(lblContact);
    layout->addWidget(txtFeatures, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(cmdOK);
    layout->addLayout(buttons);
    // The dialog is fixed at its layout's size hint, so the text box's 300×220 minimum sets the
    // smallest size its area can take.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    // OK is also the cancel button: Escape closes the window like it (QDialog's own).
    connect(cmdOK, &QPushButton::clicked, this, &QDialog::accept);
    // The lambdas capture nothing. Passing this as the context drops the connections when the
    // dialog is destroyed.
    connect(lblHomeLink, &LinkLabel::clicked, this, [] { OpenInActivePanel(HomePageAddress()); });
    connect(lblContact, &LinkLabel::clicked, this, [] { RunBugReport(); });
}

QString fAboutBivantrol::FeaturesText() {
    // The empty entry becomes a blank line between the opening sentence and the list, since the
    // entries are joined with newlines.
    return QStringList{QStringLiteral("Bivantrol provides advanced features such as "),
                       QString(),
                       QStringLiteral(" * File manager"),
                       QStringLiteral(" * Web browser"),
                       QStringLiteral(" * File compress/decompress"),
                       QStringLiteral(" * Folder comparator"),
                       QStringLiteral(" * FTP clent"),
                       QStringLiteral(" * POP3 email check"),
                       QStringLiteral(" * Image capture"),
                       QStringLiteral(" * Character recognition on the image"),
                       QStringLiteral(" * Virtual drive mount")}
        .join(QLatin1Char('\n'));
}

void fAboutBivantrol::showEvent(QShowEvent* event) {
    // m_loaded makes the setup run once, so showing the same window again does not refit or
    // recentre it.
    if (!m_loaded) {
        m_loaded = true;
        lblTitle->setText(kProgramTitle);
        // A version stored in the settings wins; when it is empty, the build's own version is
        // shown.
        lblVersion->setText(ProgramSettings().ProgramVersion.isEmpty() ? BuildProgramVersion()
                                                                       : ProgramSettings().ProgramVersion);
        ApplyFontToControls(this, ProgramSettings().FontName);
        // Sizing comes after the font is applied, so the fixed size fits the final text.
        adjustSize();
        CenterForm(this, parentWidget());
    }
    QDialog::showEvent(event);
    // Runs after the base class has shown the window, on every show.
    BringToTop(this);
}
