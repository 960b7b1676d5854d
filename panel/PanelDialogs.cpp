#include "PanelDialogs.h"

#include "PanelLocation.h"
#include "paths/mmFile.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
QString g_fontName;
QList<QPointer<cNameDialog>> g_open;
} // namespace

void cNameDialog::setPanelFontName(const QString& name) {
    g_fontName = name;
}

QString cNameDialog::panelFontName() {
    return g_fontName;
}

void cNameDialog::closeAll() {
    static bool closing = false;
    if (closing)
        return;
    closing = true;
    const auto open = g_open;
    for (const QPointer<cNameDialog>& d : open)
        if (d)
            d->reject();
    g_open.clear();
    closing = false;
}

cNameDialog::cNameDialog(const QString& caption, const QString& objectName, QWidget* parent)
    : QDialog(parent,
              Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      m_txtName(new QLineEdit(this)), m_cmdOK(new QPushButton(QStringLiteral("&Ok"), this)),
      m_cmdCancel(new QPushButton(QStringLiteral("&Cancel"), this)) {
    setObjectName(objectName);
    setWindowTitle(caption);
    setModal(true);
    m_txtName->setObjectName(QStringLiteral("txtName"));
    m_cmdOK->setObjectName(QStringLiteral("cmdOK"));
    m_cmdCancel->setObjectName(QStringLiteral("cmdCancel"));
    m_cmdOK->setAutoDefault(false);
    m_cmdCancel->setAutoDefault(false);
    if (!g_fontName.isEmpty()) {
        QFont f = font();
        f.setFamily(g_fontName);
        setFont(f);
    }
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_cmdOK);
    buttons->addWidget(m_cmdCancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_txtName);
    layout->addLayout(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    m_txtName->setMinimumWidth(m_txtName->fontMetrics().averageCharWidth() * 40);
    connect(m_txtName, &QLineEdit::textChanged, this, &cNameDialog::updateOk);
    connect(m_txtName, &QLineEdit::returnPressed, this, [this] {
        if (m_cmdOK->isEnabled())
            ok();
    });
    connect(m_cmdOK, &QPushButton::clicked, this, &cNameDialog::ok);
    connect(m_cmdCancel, &QPushButton::clicked, this, [this] {
        accepted(QString());
        reject();
    });
    g_open.append(this);
}

void cNameDialog::updateOk() {
    m_cmdOK->setEnabled(acceptable(m_txtName->text()));
}

void cNameDialog::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    m_txtName->setFocus();
}

void cNameDialog::ok() {
    const QString text = m_txtName->text();
    if (!acceptable(text))
        return;
    if (panelloc::isImpossibleName(text)) {
        QMessageBox box(QMessageBox::Warning, QApplication::applicationName(), warning(text), QMessageBox::Ok,
                        this);
        box.setObjectName(QStringLiteral("fNameWarning"));
        box.setTextFormat(Qt::PlainText);
        box.exec();
        m_txtName->setFocus();
        return;
    }
    accepted(text);
    accept();
}

fRename::fRename(QWidget* parent) : cNameDialog(QStringLiteral("Rename"), QStringLiteral("fRename"), parent) {
    updateOk();
}

void fRename::setOldName(const QString& name) {
    m_old = name;
    m_txtName->setText(name);
    m_txtName->selectAll();
    updateOk();
}

QString fRename::warning(const QString& text) const {
    return QStringLiteral("Rename to ") + QuoteSingle(text) + QStringLiteral(" is impossible.");
}

fNewFolder::fNewFolder(QWidget* parent)
    : cNameDialog(QStringLiteral("New Folder"), QStringLiteral("fNewFolder"), parent) {
    m_txtName->clear();
    updateOk();
}

QString fNewFolder::warning(const QString& text) const {
    return QStringLiteral("New folder ") + QuoteSingle(text) + QStringLiteral(" is impossible.");
}
