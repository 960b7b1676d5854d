/*
 * Edits the options and the POP3 accounts in a modal dialog that works on copies. exec loads the
 * settings and account list from mBivMailMain into m_settings and m_accounts, and the account
 * fields show one row at a time. storeAccount writes the fields back into the copy when the
 * selection moves, an account is added or deleted, or Ok is pressed. Only onOk hands the copies
 * back to mBivMailMain and saves them. m_current names the row the fields belong to, and m_filling
 * mutes selection handling while the list is rebuilt.
 */
#include "fConfig.h"

#include "encode/mmEncrypt.h"
#include "mBivMailMain.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QVBoxLayout>

namespace {

// Buttons made here never become the default on focus, so only Ok, which is set as the default,
// answers Enter.
QPushButton* button(const QString& text, const char* name, QWidget* parent) {
    auto* b = new QPushButton(text, parent);
    b->setObjectName(QLatin1String(name));
    b->setAutoDefault(false);
    return b;
}

// A small "..." button whose purpose is its tooltip.
QPushButton* browseButton(const QString& text, const QString& tip, const char* name, QWidget* parent) {
    QPushButton* b = button(text, name, parent);
    b->setToolTip(tip);
    b->setAccessibleName(tip);
    return b;
}

QLineEdit* edit(const char* name, QWidget* parent) {
    auto* e = new QLineEdit(parent);
    e->setObjectName(QLatin1String(name));
    return e;
}

// A port as typed: a number from 1 to 65535, else "110".
QString portText(const QString& text) {
    // The text is trimmed and parsed: "995" stays "995", while "0", "70000", "abc" or an empty
    // field all give "110".
    bool ok = false;
    const uint port = text.trimmed().toUInt(&ok);
    return ok && port > 0 && port <= 65535 ? QString::number(port) : QStringLiteral("110");
}

} // namespace

fConfig::fConfig(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("fConfig"));
    mBivMailMain::TrackWindow(this);
    setWindowTitle(tr("POP3 Mail Configurarion"));
    setModal(true);

    tabConfig = new QTabWidget(this);
    tabConfig->setObjectName(QStringLiteral("tabConfig"));
    tabConfig->setToolTip(tr("All POP3 account informations are stored in the registry."));

    // Options.
    auto* options = new QWidget;
    optHeadOnly = new QRadioButton(tr("Head only (fast)"), options);
    optHeadOnly->setObjectName(QStringLiteral("optHeadOnly"));
    optHeadBody = new QRadioButton(tr("Head + body (slow but can see message)"), options);
    optHeadBody->setObjectName(QStringLiteral("optHeadBody"));
    txtWaitTime = edit("txtWaitTime", options);
    txtSoundFile = edit("txtSoundFile", options);
    cmdSelectWave = browseButton(QStringLiteral("..."), tr("Select wave file for email notification"),
                                 "cmdSelectWave", options);
    cmdTestWave = browseButton(tr("Test"), tr("Test wave file"), "cmdTestWave", options);
    txtMailClient = edit("txtMailClient", options);
    cmdSelectClient =
        browseButton(QStringLiteral("..."), tr("Select default email client"), "cmdSelectClient", options);
    auto* soundRow = new QHBoxLayout;
    soundRow->addWidget(txtSoundFile, 1);
    soundRow->addWidget(cmdSelectWave);
    soundRow->addWidget(cmdTestWave);
    auto* clientRow = new QHBoxLayout;
    clientRow->addWidget(txtMailClient, 1);
    clientRow->addWidget(cmdSelectClient);
    auto* optionsForm = new QFormLayout(options);
    optionsForm->addRow(optHeadOnly);
    optionsForm->addRow(optHeadBody);
    optionsForm->addRow(tr("Command response time (sec)"), txtWaitTime);
    optionsForm->addRow(tr("Sound notification"), soundRow);
    optionsForm->addRow(tr("Default email client"), clientRow);
    tabConfig->addTab(options, tr("Options"));

    // Accounts.
    auto* accounts = new QWidget;
    lstAccounts = new QListWidget(accounts);
    lstAccounts->setObjectName(QStringLiteral("lstAccounts"));
    txtName = edit("txtName", accounts);
    txtServer = edit("txtServer", accounts);
    txtUser = edit("txtUser", accounts);
    txtPassword = edit("txtPassword", accounts);
    txtPassword->setEchoMode(QLineEdit::Password);
    txtPort = edit("txtPort", accounts);
    cboSecurity = new QComboBox(accounts);
    cboSecurity->setObjectName(QStringLiteral("cboSecurity"));
    // The index of these items is what storeAccount and showAccount convert to and from
    // Pop3Security.
    cboSecurity->addItems({tr("None"), tr("STARTTLS"), tr("SSL/TLS")});
    chkSavePassword = new QCheckBox(tr("Save password"), accounts);
    chkSavePassword->setObjectName(QStringLiteral("chkSavePassword"));
    cmdNew = button(tr("New"), "cmdNew", accounts);
    cmdDelete = button(tr("&Delete"), "cmdDelete", accounts);
    auto* listBox = new QVBoxLayout;
    listBox->addWidget(new QLabel(tr("POP3 Mail Accounts"), accounts));
    listBox->addWidget(lstAccounts, 1);
    auto* listButtons = new QHBoxLayout;
    listButtons->addWidget(cmdNew);
    listButtons->addWidget(cmdDelete);
    listBox->addLayout(listButtons);
    auto* fields = new QFormLayout;
    fields->addRow(tr("Name"), txtName);
    fields->addRow(tr("Connect to"), txtServer);
    fields->addRow(tr("User name"), txtUser);
    fields->addRow(tr("Password"), txtPassword);
    fields->addRow(tr("POP3 Port"), txtPort);
    fields->addRow(tr("Security"), cboSecurity);
    fields->addRow(QString(), chkSavePassword);
    auto* accountsRow = new QHBoxLayout(accounts);
    accountsRow->addLayout(listBox, 1);
    accountsRow->addLayout(fields, 2);
    tabConfig->addTab(accounts, tr("Accounts"));

    auto* cmdOk = button(tr("&Ok"), "cmdOk", this);
    cmdOk->setDefault(true);
    auto* cmdCancel = button(tr("&Cancel"), "cmdCancel", this);
    auto* cmdHelp = button(tr("&Help"), "cmdHelp", this);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(cmdOk);
    buttons->addWidget(cmdCancel);
    buttons->addWidget(cmdHelp);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(tabConfig);
    layout->addLayout(buttons);

    connect(lstAccounts, &QListWidget::currentRowChanged, this, &fConfig::onSelect);
    connect(cmdNew, &QPushButton::clicked, this, &fConfig::onNew);
    connect(cmdDelete, &QPushButton::clicked, this, &fConfig::onDelete);
    connect(cmdOk, &QPushButton::clicked, this, &fConfig::onOk);
    connect(cmdCancel, &QPushButton::clicked, this, &fConfig::onCancel);
    connect(cmdHelp, &QPushButton::clicked, this, &fConfig::onHelp);
    connect(cmdSelectWave, &QPushButton::clicked, this, &fConfig::onSelectWave);
    connect(cmdTestWave, &QPushButton::clicked, this, &fConfig::onTestWave);
    connect(cmdSelectClient, &QPushButton::clicked, this, &fConfig::onSelectClient);
    // The list shows a name as it is typed.
    connect(txtName, &QLineEdit::textEdited, this, [this](const QString& text) {
        if (QListWidgetItem* item = lstAccounts->item(m_current); item && !text.trimmed().isEmpty())
            item->setText(text.trimmed());
    });
    resize(560, 360);
}

// The fields are reloaded on every exec, so edits left by an earlier cancelled showing are
// dropped.
int fConfig::exec() {
    m_canceled = false;
    loadFields();
    tabConfig->setCurrentIndex(0);
    mBivMailMain::PrepareWindow(this);
    return QDialog::exec();
}

// While the list is cleared and refilled, m_filling keeps onSelect from storing the old fields
// into the new list. m_current set to -1 means the next store writes nothing.
void fConfig::loadFields() {
    m_settings = mBivMailMain::Settings();
    m_accounts = mBivMailMain::Pop3Accounts();
    optHeadOnly->setChecked(m_settings.HeadOnly);
    optHeadBody->setChecked(!m_settings.HeadOnly);
    txtWaitTime->setText(QString::number(m_settings.Pop3WaitTime));
    txtSoundFile->setText(m_settings.SoundFile);
    txtMailClient->setText(m_settings.MailClientPath);
    m_filling = true;
    lstAccounts->clear();
    for (const cPop3Account& a : m_accounts)
        lstAccounts->addItem(a.Name);
    m_current = -1;
    m_filling = false;
    if (!m_accounts.isEmpty())
        lstAccounts->setCurrentRow(0);
    else
        showAccount(-1);
}

// Without a selected account every field and Delete are disabled, so nothing can be typed that has
// no row to go to.
void fConfig::setAccountFieldsEnabled(bool on) {
    for (QWidget* w : std::initializer_list<QWidget*>{txtName, txtServer, txtUser, txtPassword, txtPort,
                                                      cboSecurity, chkSavePassword, cmdDelete})
        w->setEnabled(on);
}

// A row out of range shows a default account's name, server and user, and blanks the password and
// port.
void fConfig::showAccount(int row) {
    m_current = row;
    const bool valid = row >= 0 && row < m_accounts.size();
    setAccountFieldsEnabled(valid);
    const cPop3Account a = valid ? m_accounts[row] : cPop3Account();
    txtName->setText(a.Name);
    txtServer->setText(a.Server);
    txtUser->setText(a.User);
    txtPassword->setText(valid ? UnscramblePassword(a.Password, mBivMailMain::PasswordKey()) : QString());
    txtPort->setText(valid ? QString::number(a.EffectivePort()) : QString());
    cboSecurity->setCurrentIndex(static_cast<int>(a.Security));
    chkSavePassword->setChecked(a.SavePassword);
}

// A row whose name field is blank is not stored, so the account keeps its previous values.
void fConfig::storeAccount(int row) {
    if (row < 0 || row >= m_accounts.size() || txtName->text().trimmed().isEmpty())
        return;
    cPop3Account& a = m_accounts[row];
    a.Name = txtName->text().trimmed();
    a.Server = txtServer->text().trimmed();
    a.User = txtUser->text().trimmed();
    // Blanks may belong to a password.
    a.Password = ScramblePassword(txtPassword->text(), mBivMailMain::PasswordKey());
    // The port is normalized and written back to the field, so the field shows what is stored;
    // "abc" becomes 110 in both.
    txtPort->setText(portText(txtPort->text()));
    a.Port = static_cast<quint16>(txtPort->text().toUInt());
    // qBound keeps the value in 0..2 even when the combo has no current index (-1).
    a.Security = static_cast<Pop3Security>(qBound(0, cboSecurity->currentIndex(), 2));
    a.SavePassword = chkSavePassword->isChecked();
    if (QListWidgetItem* item = lstAccounts->item(row))
        item->setText(a.Name);
}

// The fields of the row being left are stored before the new row is shown.
void fConfig::onSelect() {
    if (m_filling)
        return;
    storeAccount(m_current);
    showAccount(lstAccounts->currentRow());
}

// The name counts the existing accounts: with 2 accounts the new one is "New3".
void fConfig::onNew() {
    storeAccount(m_current);
    cPop3Account a;
    a.Name = QStringLiteral("New") + QString::number(m_accounts.size() + 1);
    m_accounts.append(a);
    lstAccounts->addItem(a.Name);
    // Changing the row runs onSelect, which shows the new account in the fields.
    lstAccounts->setCurrentRow(int(m_accounts.size() - 1));
    txtName->setFocus();
    txtName->selectAll();
}

// Removing the row is done with m_filling set, and m_current reset to -1, so no stale fields are
// stored into a row that has moved. With 3 accounts, deleting row 2 selects row 1 and deleting row
// 0 selects row 0. Deleting the only account leaves blank, disabled fields.
void fConfig::onDelete() {
    const int row = m_current;
    if (row < 0 || row >= m_accounts.size())
        return;
    storeAccount(row);
    m_filling = true;
    m_accounts.removeAt(row);
    delete lstAccounts->takeItem(row);
    m_filling = false;
    m_current = -1;
    const int next = qMin(row, int(m_accounts.size()) - 1);
    if (next >= 0) {
        lstAccounts->setCurrentRow(next);
        // When removing the item had already made next the current row, setCurrentRow emits
        // nothing; m_current still differing from next shows that onSelect did not run.
        if (m_current != next)
            showAccount(next);
    } else {
        showAccount(-1);
    }
}

// Ok stores the current account, then overwrites the held settings and accounts before saving
// them.
void fConfig::onOk() {
    storeAccount(m_current);
    m_settings.HeadOnly = optHeadOnly->isChecked();
    // A wait time that is not a whole number of seconds keeps the one before.
    bool ok = false;
    const int wait = txtWaitTime->text().trimmed().toInt(&ok);
    // Zero or a negative number also keeps the previous wait time.
    if (ok && wait > 0)
        m_settings.Pop3WaitTime = wait;
    m_settings.SoundFile = txtSoundFile->text().trimmed();
    m_settings.MailClientPath = txtMailClient->text().trimmed();
    mBivMailMain::Settings() = m_settings;
    mBivMailMain::Pop3Accounts() = m_accounts;
    mBivMailMain::SaveSettings();
    accept();
}

void fConfig::onCancel() {
    reject();
}

void fConfig::reject() {
    // Nothing was taken over: the plug-in keeps the settings it had.
    m_canceled = true;
    QDialog::reject();
}

// The help box runs its own modal loop and shows its text as plain text.
void fConfig::onHelp() {
    QMessageBox box(QMessageBox::Information, windowTitle(),
                    tr("1. All passwords are stored as encrypted text for the password protection.") +
                        "\r\n" + tr("2. All POP3 email account details are stored in Registry.") + "\r\n",
                    QMessageBox::Ok, this);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

// The wave filter is preselected, and the dialog starts in the current file's folder when that
// folder exists. Only the first chosen file is taken.
void fConfig::onSelectWave() {
    QFileDialog dlg(this, tr("Select Wave File"));
    dlg.setObjectName(QStringLiteral("dlgSelectWave"));
    dlg.setOption(QFileDialog::DontUseNativeDialog);
    dlg.setFileMode(QFileDialog::ExistingFile);
    const QStringList filters{tr("All Files (*)"), tr("Wave Files (*.wav)")};
    dlg.setNameFilters(filters);
    dlg.selectNameFilter(filters[1]);
    dlg.setDefaultSuffix(QStringLiteral("wav"));
    const QFileInfo current(txtSoundFile->text().trimmed());
    if (current.absoluteDir().exists())
        dlg.setDirectory(current.absoluteDir());
    if (dlg.exec() == QDialog::Accepted && !dlg.selectedFiles().isEmpty())
        txtSoundFile->setText(dlg.selectedFiles().first());
}

// The path is played as typed, so a file can be tried before Ok saves it.
void fConfig::onTestWave() {
    mBivMailMain::PlayNotification(txtSoundFile->text().trimmed());
}

void fConfig::onSelectClient() {
    QFileDialog dlg(this, tr("Select Default Email Client"));
    dlg.setObjectName(QStringLiteral("dlgSelectClient"));
    dlg.setOption(QFileDialog::DontUseNativeDialog);
    dlg.setFileMode(QFileDialog::ExistingFile);
    // Programs here carry no extension: all files are shown.
    dlg.setNameFilters({tr("All Files (*)")});
    const QFileInfo current(txtMailClient->text().trimmed());
    // A bare program name such as mailer is not absolute, so the dialog opens in /usr/bin.
    dlg.setDirectory(current.isAbsolute() && current.absoluteDir().exists() ? current.absolutePath()
                                                                            : QStringLiteral("/usr/bin"));
    if (dlg.exec() == QDialog::Accepted && !dlg.selectedFiles().isEmpty())
        txtMailClient->setText(dlg.selectedFiles().first());
}
