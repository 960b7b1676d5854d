/*
 * Builds the quick-connect dialog and the helpers it shares with the site manager: ApplyAnonymous,
 * IsSftpChoice, SyncProtocolChoice and WireProtocolChoice keep the account, port, key file and
 * FTP-only controls in line with the anonymous box and the protocol choice. The dialog fills its
 * fields from the FTPSettings reference in load. It checks them again on every edit through
 * fieldChanged, which alone decides whether Connect is enabled. It writes them back into the same
 * settings object only in connectClicked. Cancel sets Canceled and rejects, and Connect clears it
 * and accepts, so callers can read either Canceled or the dialog result.
 */
#include "fFTPQuick.h"

#include "icons/mmFormStyle.h"
#include "mSiteFile.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <memory>

// On untick, the user field is cleared only when it still holds the anonymous name in any letter
// case, so a name the user typed survives; the password is always cleared. Callers reach this
// through the clicked signal, so a programmatic setChecked on the box does not fill or clear
// anything.
void ApplyAnonymous(bool on, QLineEdit* user, QLineEdit* password) {
    if (on) {
        user->setText(QStringLiteral("anonymous"));
        password->setText(QString::fromLatin1(kDefaultAnonPassword));
        password->setEchoMode(QLineEdit::Normal);
    } else {
        if (user->text().compare(QLatin1String("anonymous"), Qt::CaseInsensitive) == 0)
            user->clear();
        password->clear();
        password->setEchoMode(QLineEdit::Password);
    }
}

bool IsSftpChoice(const QComboBox* protocol) {
    return protocol->currentIndex() == FTPSettings::Sftp;
}

void SyncProtocolChoice(QComboBox* protocol, QLineEdit* keyFile, const QList<QWidget*>& ftpOnly) {
    // A disabled protocol combo disables the key file and every FTP-only widget whatever the
    // protocol. Otherwise SFTP enables the key file and disables the FTP-only widgets, and any
    // other protocol does the reverse.
    const bool on = protocol->isEnabled(), sftp = IsSftpChoice(protocol);
    keyFile->setEnabled(on && sftp);
    for (QWidget* w : ftpOnly)
        w->setEnabled(on && !sftp);
}

void WireProtocolChoice(QComboBox* protocol, QLineEdit* port, QLineEdit* keyFile,
                        const QList<QWidget*>& ftpOnly) {
    // The lambda is copied by value into the connection, so the previous index lives in a shared
    // int that each call can update; it starts at the index that is current when the wiring
    // happens.
    auto last = std::make_shared<int>(protocol->currentIndex());
    QObject::connect(protocol, &QComboBox::currentIndexChanged, port, [=](int now) {
        const QString text = port->text().trimmed();
        // The port follows the protocol only when it is empty or still at the old protocol's
        // default. For example, with port 21, switching FTP to SFTP writes 22, while a typed 2121
        // is kept.
        if (text.isEmpty() || text == QString::number(DefaultPortFor(*last)))
            port->setText(QString::number(DefaultPortFor(now)));
        SyncProtocolChoice(protocol, keyFile, ftpOnly);
        *last = now;
    });
}

fFTPQuick::fFTPQuick(FTPSettings& settings, QWidget* parent) : QDialog(parent), m_s(settings) {
    setObjectName(QStringLiteral("fFTPQuick"));
    setWindowTitle(QStringLiteral("FTP Quick Connection"));
    auto mk = [this](const char* name) {
        auto* e = new QLineEdit(this);
        e->setObjectName(QLatin1String(name));
        return e;
    };
    txtHost = mk("txtHost");
    txtUser = mk("txtUser");
    txtPassword = mk("txtPassword");
    txtFolder = mk("txtFolder");
    txtPort = mk("txtPort");
    txtWait = mk("txtWait");
    txtKeyFile = mk("txtKeyFile");
    txtKeyFile->setPlaceholderText(QStringLiteral("~/.ssh/id_* and the SSH agent"));
    chkAnonymous = new QCheckBox(QStringLiteral("Anonymous"), this);
    chkAnonymous->setObjectName(QStringLiteral("chkAnonymous"));
    chkPassive = new QCheckBox(QStringLiteral("Passive Mode"), this);
    chkPassive->setObjectName(QStringLiteral("chkPassive"));
    cmbProtocol = new QComboBox(this);
    cmbProtocol->setObjectName(QStringLiteral("cmbProtocol"));
    cmbProtocol->addItems(ProtocolTexts());
    cmdConnect = new QPushButton(QStringLiteral("&Connect"), this);
    cmdConnect->setObjectName(QStringLiteral("cmdConnect"));
    cmdCancel = new QPushButton(QStringLiteral("Ca&ncel"), this);
    cmdCancel->setObjectName(QStringLiteral("cmdCancel"));
    // With auto-default off, Enter in a field presses no button by itself; the returnPressed
    // handlers below press Connect only while it is enabled.
    cmdConnect->setAutoDefault(false);
    cmdCancel->setAutoDefault(false);

    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Connect to"), txtHost);
    form->addRow(QStringLiteral("User name"), txtUser);
    form->addRow(QStringLiteral("Password"), txtPassword);
    form->addRow(QStringLiteral("Remote folder"), txtFolder);
    form->addRow(chkAnonymous, chkPassive);
    form->addRow(QStringLiteral("Protocol"), cmbProtocol);
    form->addRow(QStringLiteral("Remote Port"), txtPort);
    form->addRow(QStringLiteral("Key file (SFTP)"), txtKeyFile);
    form->addRow(QStringLiteral("Waiting Time for FTP command  response (sec)"), txtWait);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(cmdConnect);
    buttons->addWidget(cmdCancel);
    auto* top = new QVBoxLayout(this);
    top->addLayout(form);
    top->addLayout(buttons);

    // Every edit of these fields reruns the check that enables Connect; the key file is not
    // listed, since its content does not affect enabling.
    for (QLineEdit* e : {txtHost, txtUser, txtPassword, txtFolder, txtPort, txtWait})
        connect(e, &QLineEdit::textChanged, this, &fFTPQuick::fieldChanged);
    for (QLineEdit* e : {txtHost, txtUser, txtPassword, txtFolder})
        connect(e, &QLineEdit::returnPressed, this, [this] {
            if (cmdConnect->isEnabled())
                cmdConnect->click();
        });
    // Leaving the user field only ticks or unticks Anonymous to match the name; fields are not
    // refilled, because setChecked does not emit clicked.
    connect(txtUser, &QLineEdit::editingFinished, this, &fFTPQuick::userLeft);
    // Connected before the fieldChanged slot, so on a protocol change the port is adjusted first
    // and the check then sees the new port.
    WireProtocolChoice(cmbProtocol, txtPort, txtKeyFile, {chkAnonymous, chkPassive});
    connect(cmbProtocol, &QComboBox::currentIndexChanged, this, &fFTPQuick::fieldChanged);
    connect(chkAnonymous, &QCheckBox::clicked, this, &fFTPQuick::anonymousToggled);
    connect(cmdConnect, &QPushButton::clicked, this, &fFTPQuick::connectClicked);
    connect(cmdCancel, &QPushButton::clicked, this, [this] {
        Canceled = true;
        reject();
    });
    load();
}

void fFTPQuick::load() {
    if (!m_s.HostFontName.isEmpty()) {
        QFont f = font();
        f.setFamily(m_s.HostFontName);
        setFont(f);
    }
    // Starts from the anonymous state with the password in clear. The stored values below
    // overwrite the fields, and the block after them settles the box and the echo mode.
    chkAnonymous->setChecked(true);
    ApplyAnonymous(true, txtUser, txtPassword);
    // The protocol first: the port it brings is then replaced by the one asked for.
    cmbProtocol->setCurrentIndex(qBound(0, m_s.FTPProtocol, int(FTPSettings::Sftp)));
    txtPort->setText(QString::number(m_s.FTPPort));
    txtWait->setText(QString::number(m_s.FTPWaitTime));
    txtHost->setText(m_s.FTPHost);
    txtUser->setText(m_s.FTPUser);
    txtPassword->setText(m_s.FTPPassword);
    txtFolder->setText(m_s.FTPFolder);
    chkPassive->setChecked(m_s.FTPPassive);
    txtKeyFile->setText(m_s.FTPKeyFile);
    // Run explicitly because setCurrentIndex emits no change signal when the stored protocol
    // equals the current index, yet the key file and FTP-only widgets must still match it.
    SyncProtocolChoice(cmbProtocol, txtKeyFile, {chkAnonymous, chkPassive});
    // An empty or anonymous user counts as anonymous. An empty user refills the anonymous account,
    // a named user gets a masked password, and an anonymous name keeps the stored password shown
    // in clear.
    const bool anonymous = txtUser->text().isEmpty() ||
                           txtUser->text().compare(QLatin1String("anonymous"), Qt::CaseInsensitive) == 0;
    chkAnonymous->setChecked(anonymous);
    if (txtUser->text().isEmpty())
        ApplyAnonymous(true, txtUser, txtPassword);
    else if (!anonymous)
        txtPassword->setEchoMode(QLineEdit::Password);
    Canceled = false;
    // Checks the loaded values once, so Connect's state matches them even where no change signal
    // ran.
    fieldChanged();
}

void fFTPQuick::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    // Centers on the parent each time the dialog is shown, then puts focus in the host field.
    mmFormStyle::CenterForm(this, parentWidget());
    txtHost->setFocus();
}

void fFTPQuick::fieldChanged() {
    // A port or wait time that is not a number falls back to its usual value at once.
    if (!txtPort->text().isEmpty() && !PositiveNumber(txtPort->text(), 65535))
        txtPort->setText(QStringLiteral("21"));
    // For example, a wait time of "abc" or 0 becomes 30, and a port of 70000 becomes 21 above.
    // Each reset reenters this method through textChanged, and the nested call sees valid numbers.
    if (!txtWait->text().isEmpty() && !PositiveNumber(txtWait->text()))
        txtWait->setText(QStringLiteral("30"));
    // Connect needs a valid host, a user, a password unless SFTP is chosen, a port from 1 to 65535
    // and a positive wait time. An empty port or wait time is not refilled; it just keeps Connect
    // disabled.
    cmdConnect->setEnabled(HostNameOk(txtHost->text().trimmed()) && !txtUser->text().isEmpty() &&
                           (!txtPassword->text().isEmpty() || IsSftpChoice(cmbProtocol)) &&
                           PositiveNumber(txtPort->text(), 65535) && PositiveNumber(txtWait->text()));
}

void fFTPQuick::anonymousToggled(bool on) {
    ApplyAnonymous(on, txtUser, txtPassword);
}

void fFTPQuick::userLeft() {
    // The comparison ignores case but not spaces, so " anonymous" unticks the box.
    chkAnonymous->setChecked(txtUser->text().compare(QLatin1String("anonymous"), Qt::CaseInsensitive) == 0);
}

void fFTPQuick::connectClicked() {
    // The old host and protocol are captured before the settings are overwritten, so the trusted
    // fingerprint and the charset can be dropped when the server changes.
    const QString oldHost = m_s.FTPHost;
    const int oldProtocol = m_s.FTPProtocol;
    m_s.FTPHost = txtHost->text().trimmed();
    m_s.FTPUser = txtUser->text();
    m_s.FTPPassword = txtPassword->text();
    m_s.FTPFolder = txtFolder->text();
    // Port and wait time were already checked by fieldChanged; the user and password are taken
    // untrimmed, unlike the host.
    m_s.FTPPort = txtPort->text().trimmed().toInt();
    m_s.FTPWaitTime = txtWait->text().trimmed().toInt();
    m_s.FTPPassive = chkPassive->isChecked();
    // A certificate trusted in this session stays trusted while the server stays the same.
    if (oldHost != m_s.FTPHost || oldProtocol != cmbProtocol->currentIndex())
        m_s.FTPTrustedFingerprint.clear();
    m_s.FTPProtocol = cmbProtocol->currentIndex();
    m_s.FTPKeyFile = txtKeyFile->text().trimmed();
    if (oldHost != m_s.FTPHost)
        m_s.FTPCharset.clear(); // another server: names in UTF-8 until the user picks a set
    // A quick connection is not a saved site, so any site key left from an earlier site-manager
    // connection is cleared.
    m_s.FTPSiteKey.clear();
    Canceled = false;
    accept();
}
