// The FTP window on an SFTP site, driven offscreen with real events against a private
// OpenSSH server: quick connect with the SFTP choice, the server key question, the list,
// a folder opened by double click, a download through the pop-up menu; and the site file.
#include "FtpModals.h"
#include "SftpTestSupport.h"
#include "fFTPMain.h"
#include "fFTPQuick.h"
#include "fFTPSites.h"
#include "mSiteFile.h"
#include "testsupport/TestHome.h"
#include "testsupport/WidgetDriver.h"

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <gtest/gtest.h>

using namespace sftptest;
using biv::test::waitUntil;

namespace {

// Clears the field with select-all and Delete, then types the text key by key, so the dialog sees
// the same edits as from a user; an empty text only clears it. The ASSERT ends only this helper,
// not the test.
void setText(QWidget* dialog, const char* name, const QString& text) {
    auto* e = dialog->findChild<QLineEdit*>(name);
    ASSERT_TRUE(e) << name;
    e->setFocus();
    e->selectAll();
    QTest::keyClick(e, Qt::Key_Delete);
    QTest::keyClicks(e, text);
}

// Walks every item of the tree in order and returns the first whose first column equals the name,
// or nullptr, which the waitUntil conditions below rely on while the list is still loading.
QTreeWidgetItem* itemNamed(QTreeWidget* list, const QString& name) {
    for (QTreeWidgetItemIterator it(list); *it; ++it)
        if ((*it)->text(0) == name)
            return *it;
    return nullptr;
}

// Scrolling first keeps the item's rectangle inside the viewport, so the click at its centre lands
// on the item.
void clickItem(QTreeWidget* list, QTreeWidgetItem* item) {
    list->scrollToItem(item);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, list->visualItemRect(item).center());
}

// A plain click at the same point comes before the double click, as it does from a real mouse.
void doubleClickItem(QTreeWidget* list, QTreeWidgetItem* item) {
    list->scrollToItem(item);
    const QPoint p = list->visualItemRect(item).center();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, p);
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, p);
}

} // namespace

// With no agent socket in the environment, the logon can only use the key copied under the home
// folder's .ssh below.
TEST(SftpWindow, QuickConnectListOpenAndDownload) {
    qunsetenv("SSH_AUTH_SOCK");
    const QString base = biv::test::TestHome::current()->work();
    const QString remote = base + "/remote", local = base + "/local";
    biv::test::writeFile(remote + "/readme.txt", "read me\n");
    biv::test::writeFile(remote + "/docs/guide with blank.txt", "a guide\n");
    QDir().mkpath(local);
    SshServer server;
    // start() returns why the server cannot run here; the test is then skipped, not failed.
    const QString why = server.start(base + "/sshd");
    if (!why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    // The client key becomes the default ed25519 key of the home folder, so the quick connect is
    // given neither a password nor a key file.
    const QString ssh = QDir::homePath() + "/.ssh";
    QDir().mkpath(ssh);
    QFile::copy(server.clientKey(), ssh + "/id_ed25519");
    QFile::copy(server.clientKey() + ".pub", ssh + "/id_ed25519.pub");

    FTPSettings settings;
    settings.FTPTempDir = base + "/tmp/";
    settings.FTPWaitTime = 10;
    fFTPMain window(settings);
    FtpModals modals;
    // The list is found by its object name, as the window's constructor sets it.
    auto* list = window.findChild<QTreeWidget*>("LV1");
    // Quick connect: the SFTP choice brings port 22 and needs no password.
    modals.then([&](QWidget* d) {
        // The handler for the quick connect dialog fails at once when another dialog comes
        // instead.
        ASSERT_TRUE(qobject_cast<fFTPQuick*>(d)) << d->metaObject()->className();
        setText(d, "txtHost", "127.0.0.1");
        setText(d, "txtUser", server.user());
        setText(d, "txtPassword", "");
        auto* protocol = d->findChild<QComboBox*>("cmbProtocol");
        protocol->setFocus();
        // End picks the last entry of the protocol list, which must be the SFTP one.
        QTest::keyClick(protocol, Qt::Key_End);
        ASSERT_EQ(protocol->currentText(), "SFTP (SSH)");
        EXPECT_EQ(d->findChild<QLineEdit*>("txtPort")->text(), "22");
        EXPECT_TRUE(d->findChild<QLineEdit*>("txtKeyFile")->isEnabled());
        EXPECT_FALSE(d->findChild<QWidget*>("chkPassive")->isEnabled());
        EXPECT_FALSE(d->findChild<QWidget*>("chkAnonymous")->isEnabled());
        // The server's real port is typed only after the protocol choice, since that choice put 22
        // into the field.
        setText(d, "txtPort", QString::number(server.port()));
        setText(d, "txtFolder", remote);
        auto* connect = d->findChild<QPushButton*>("cmdConnect");
        ASSERT_TRUE(connect->isEnabled());
        QTest::mouseClick(connect, Qt::LeftButton);
    });
    // The server key question is answered with the button of this text.
    modals.answer("Trust &Always");
    // The quick connect is queued before the first showing, so the showing does not open the site
    // manager as well.
    window.ConnectLater(true);
    ASSERT_TRUE(biv::test::showAndWait(&window));
    // Up to 20 seconds for the logon; on failure the session's log and the dialogs seen are
    // printed.
    ASSERT_TRUE(waitUntil([&] { return window.Session()->LoggedOn() && !window.IsBusy(); }, 20000))
        << window.Session()->LogText().toStdString() << modals.seen.join('\n').toStdString();
    ASSERT_TRUE(modals.done()) << modals.seen.join('\n').toStdString();
    // The fingerprint shown in the server key question must be that of the server's own host key.
    EXPECT_TRUE(modals.seen.join('\n').contains(server.hostFingerprint()));
    EXPECT_EQ(window.Session()->Scheme(), "sftp");
    EXPECT_EQ(window.Session()->CurrentFolder(), remote + "/");
    ASSERT_TRUE(waitUntil([&] { return itemNamed(list, "readme.txt") && itemNamed(list, "docs"); }));
    auto* address = window.findChild<QComboBox*>("cmbURL");
    EXPECT_EQ(address->currentText(), QString("sftp://127.0.0.1:%1%2/").arg(server.port()).arg(remote));

    // A double click opens the folder; the file in it is downloaded through Download To...
    doubleClickItem(list, itemNamed(list, "docs"));
    // The folder counts as open only once the session is idle again.
    ASSERT_TRUE(waitUntil(
        [&] { return window.Session()->CurrentFolder() == remote + "/docs/" && !window.IsBusy(); }));
    ASSERT_TRUE(waitUntil([&] { return itemNamed(list, "guide with blank.txt") != nullptr; }));
    clickItem(list, itemNamed(list, "guide with blank.txt"));
    // The folder dialog that Download To... opens is pointed at the local folder.
    modals.then([&](QWidget* d) {
        QString why;
        if (!biv::test::chooseInFileDialog(d, {local}, &why))
            FAIL() << why.toStdString();
    });
    // The action is triggered directly, as from the list's pop-up menu.
    window.findChild<QAction*>("mnuDownload")->trigger();
    ASSERT_TRUE(modals.done());
    EXPECT_EQ(biv::test::readFile(local + "/guide with blank.txt"), "a guide\n");
    // The status bar shows its text in upper case, so the final "Done" reads DONE.
    EXPECT_EQ(window.findChild<QLabel*>("sBar1Panel1")->text(), "DONE");

    // Going up with Backspace, as in any FTP folder.
    list->setFocus();
    // Backspace in the list is handled by the window and goes up one folder.
    QTest::keyClick(list, Qt::Key_Backspace);
    ASSERT_TRUE(
        waitUntil([&] { return window.Session()->CurrentFolder() == remote + "/" && !window.IsBusy(); }));
    window.close();
}

// A site saved as SFTP keeps its protocol, port and key file through the site file's tag.
TEST(SftpSiteFile, ProtocolAndKeyFileSurviveAndOldTagsReadAsBefore) {
    SiteFields f;
    f.Server = "example.org";
    f.User = "me";
    f.Protocol = FTPSettings::Sftp;
    f.Port = "2222";
    f.KeyFile = "/home/me/.ssh/work_key";
    // A round trip: the tag made from the fields is read back into new fields.
    const SiteFields back = SiteFields::FromTag(f.ToTag());
    EXPECT_EQ(back.Protocol, FTPSettings::Sftp);
    EXPECT_EQ(back.KeyFile, f.KeyFile);
    EXPECT_EQ(back.Port, "2222");
    // A tag of nine fields (no protocol, no key file) reads with the defaults.
    const SiteFields old = SiteFields::FromTag("host\r\nuser\r\npw\r\n/f\r\n0\r\n1\r\n1\r\n21\r\n30");
    EXPECT_EQ(old.Protocol, FTPSettings::ExplicitIfOffered);
    EXPECT_TRUE(old.KeyFile.isEmpty());
    // Each protocol's usual port, as the quick connect dialog fills it in.
    EXPECT_EQ(DefaultPortFor(FTPSettings::Sftp), 22);
    EXPECT_EQ(DefaultPortFor(FTPSettings::ImplicitTLS), 990);
    EXPECT_EQ(DefaultPortFor(FTPSettings::PlainFTP), 21);

    // Addresses: sftp:// and ssh:// choose SFTP and its port.
    struct {
        // The address given to ParseFTPURL.
        const char* url;
        // The protocol and port it must give.
        int protocol, port;
        // The folder it must give; empty when the address names none.
        const char* folder;
    } urls[] = {{"sftp://me@host/srv/x", FTPSettings::Sftp, 22, "/srv/x"},
                {"ssh://host:2200", FTPSettings::Sftp, 2200, ""},
                {"ftp://host", FTPSettings::ExplicitIfOffered, 21, ""}};
    // Each address is parsed into fresh settings, so no value is left over from the one before.
    for (const auto& u : urls) {
        FTPSettings s;
        ParseFTPURL(s, u.url);
        EXPECT_EQ(s.FTPProtocol, u.protocol) << u.url;
        EXPECT_EQ(s.FTPPort, u.port) << u.url;
        EXPECT_EQ(s.FTPFolder, u.folder) << u.url;
    }
}
