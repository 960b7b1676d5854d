// The site manager, quick connect and the FTP window driven offscreen with real events
// against a private pyftpdlib server.
#include "FTPRemoteSession.h"
#include "FtpModals.h"
#include "FtpTestSupport.h"
#include "encode/mmEncrypt.h"
#include "fFTPMain.h"
#include "fFTPProgress.h"
#include "fFTPQuick.h"
#include "fFTPSites.h"
#include "jobs/JobRegistry.h"
#include "mSiteFile.h"
#include "shell/mmClipFileCopy.h"
#include "testsupport/TestHome.h"
#include "testsupport/WidgetDriver.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QDirIterator>
#include <QDrag>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMimeData>
#include <QProgressBar>
#include <QTextEdit>
#include <QTimer>
#include <QToolBar>
#include <QTreeWidget>
#include <QUrl>
#include <cstdio>
#include <gtest/gtest.h>

using namespace ftptest;
using biv::test::waitUntil;

namespace {

void setText(QWidget* dialog, const char* name, const QString& text) {
    auto* e = dialog->findChild<QLineEdit*>(name);
    ASSERT_TRUE(e) << name;
    e->setFocus();
    e->selectAll();
    QTest::keyClick(e, Qt::Key_Delete);
    QTest::keyClicks(e, text);
}

void clickButton(QWidget* dialog, const char* name) {
    auto* b = dialog->findChild<QAbstractButton*>(name);
    ASSERT_TRUE(b) << name;
    ASSERT_TRUE(b->isEnabled()) << name;
    QTest::mouseClick(b, Qt::LeftButton);
}

QTreeWidgetItem* itemNamed(QTreeWidget* list, const QString& name) {
    for (QTreeWidgetItemIterator it(list); *it; ++it)
        if ((*it)->text(0) == name)
            return *it;
    return nullptr;
}

QStringList listNames(QTreeWidget* list) {
    QStringList n;
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        n << list->topLevelItem(i)->text(0);
    return n;
}

// A click on an item of a list or tree, as the user makes it.
void clickItem(QTreeWidget* list, QTreeWidgetItem* item, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    list->scrollToItem(item);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, mods, list->visualItemRect(item).center());
}

void doubleClickItem(QTreeWidget* list, QTreeWidgetItem* item) {
    list->scrollToItem(item);
    const QPoint p = list->visualItemRect(item).center();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, p);
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, p);
}

QStringList filesBelow(const QString& folder) {
    QStringList out;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        out << it.next();
    return out;
}

// The files a user sees: hidden ones (a download's part kept to be continued) left out.
int visibleFilesBelow(const QString& folder) {
    int n = 0;
    QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories);
    for (; it.hasNext(); it.next())
        ++n;
    return n;
}

// Fills in the quick-connect dialog for the server and presses "&Connect".
FtpModals::Step quickConnect(quint16 port, const QString& user, const QString& password,
                             const QString& folder = {}) {
    return [=](QWidget* d) {
        ASSERT_TRUE(qobject_cast<fFTPQuick*>(d)) << d->metaObject()->className();
        setText(d, "txtHost", "127.0.0.1");
        setText(d, "txtUser", user);
        setText(d, "txtPassword", password);
        setText(d, "txtFolder", folder);
        setText(d, "txtPort", QString::number(port));
        clickButton(d, "cmdConnect");
    };
}

// A file dialog answered with paths, put in its name box and confirmed with its own
// "Open"/"Choose" button.
FtpModals::Step chooseFiles(const QStringList& paths) {
    return [=](QWidget* d) {
        QString why;
        if (!biv::test::chooseInFileDialog(d, paths, &why))
            FAIL() << why.toStdString();
    };
}

class FtpWindow : public ::testing::Test {
protected:
    void SetUp() override {
        QString base = biv::test::TestHome::current()->work();
        m_root = base + "/root";
        m_local = base + "/local";
        QDir().mkpath(m_local);
        biv::test::writeFile(m_root + "/pub/readme.txt", "read me\n");
        biv::test::writeFile(m_root + "/pub/data.bin", randomBytes(200000, 3));
        biv::test::writeFile(m_root + "/pub/docs/guide.txt", "a guide\n");
        biv::test::writeFile(m_root + "/pub/docs/deep/note.txt", "deep note\n");
        biv::test::writeFile(m_root + "/top.txt", "top\n");
        // Tests that stop a transfer half-way need one that takes its time (the server lets
        // the first second's worth through at full speed, so keep that small).
        const bool slow =
            QString(::testing::UnitTest::GetInstance()->current_test_info()->name()).contains("Cancel");
        QString why = m_server.start(Kind::Pyftpdlib, m_root,
                                     slow ? QStringList{"--throttle", "1000000"} : QStringList{});
        if (!why.isEmpty())
            GTEST_SKIP() << why.toStdString();
        m_settings.FTPWaitTime = 10;
        m_settings.FTPTempDir = base + "/tmp/";
        m_window = std::make_unique<fFTPMain>(m_settings);
        m_list = m_window->findChild<QTreeWidget*>("LV1");
        m_tree = m_window->findChild<QTreeWidget*>("TV1");
    }
    void TearDown() override {
        if (HasFailure() && m_window)
            std::cerr << "--- server output\n"
                      << m_server.output().toStdString() << "\n--- session log\n"
                      << m_window->Session()->LogText().toStdString() << "\n--- modals\n"
                      << m_modals.seen.join("\n").toStdString() << std::endl;
    }
    // Shows the window and connects through the quick-connect dialog.
    bool connectQuick(const QString& folder = {}) {
        m_modals.then(quickConnect(m_server.port(), m_server.user(), m_server.password(), folder));
        m_window->ConnectLater(true);
        if (!biv::test::showAndWait(m_window.get()))
            return false;
        return waitUntil([&] { return m_window->Session()->LoggedOn() && !m_window->IsBusy(); }, 15000);
    }
    QAction* menu(const char* name) { return m_window->findChild<QAction*>(name); }
    QString status() { return m_window->findChild<QLabel*>("sBar1Panel1")->text(); }

    QString m_root, m_local;
    FtpServer m_server;
    FTPSettings m_settings;
    FtpModals m_modals;
    std::unique_ptr<fFTPMain> m_window;
    QTreeWidget *m_list = nullptr, *m_tree = nullptr;
};

} // namespace

TEST(FtpSiteChecks, HostNamesPortsAndWaitTimes) {
    struct {
        const char* host;
        bool ok;
    } hosts[] = {{"server", true},    {"localhost", true},  {"ftp.example", true}, {"ftp.example.org", true},
                 {"127.0.0.1", true}, {"10.1.2", false},    {"", false},           {"a.b.c.d.e", true},
                 {"::1", true},       {"fe80::1:2", true},  {"bad host", false},   {"a..b", false},
                 {"-x.org", false},   {"999.1.1.1", false}, {"x/y", false}};
    for (const auto& h : hosts)
        EXPECT_EQ(HostNameOk(h.host), h.ok) << h.host;
    EXPECT_TRUE(PositiveNumber("21", 65535));
    EXPECT_FALSE(PositiveNumber("0"));
    EXPECT_FALSE(PositiveNumber("x1"));
    EXPECT_FALSE(PositiveNumber("70000", 65535));
}

TEST(FtpSiteManager, SavesSitesWithScrambledPasswordsAndReadsThemBack) {
    FTPSettings s;
    const QString file = SiteFilePath();
    ASSERT_TRUE(file.startsWith(biv::test::TestHome::current()->configDir()));
    {
        fFTPSites dlg(s);
        ASSERT_TRUE(biv::test::showAndWait(&dlg));
        QTreeWidget* tree = dlg.findChild<QTreeWidget*>("TV1");
        // Without a site file: the root and its nine folders, not yet written.
        EXPECT_EQ(tree->topLevelItem(0)->text(0), "FTP sites");
        EXPECT_EQ(tree->topLevelItem(0)->childCount(), 9);
        EXPECT_FALSE(QFileInfo::exists(file));
        // New folder names count from the number of nodes, new sites from 1; the root cannot be deleted.
        clickItem(tree, tree->topLevelItem(0));
        clickButton(&dlg, "cmdDelete");
        EXPECT_EQ(tree->topLevelItemCount(), 1);
        clickItem(tree, itemNamed(tree, "Books"));
        clickButton(&dlg, "cmdNewFolder");
        EXPECT_TRUE(itemNamed(tree, "_New Folder11"));
        clickItem(tree, itemNamed(tree, "_New Folder11"));
        clickButton(&dlg, "cmdDelete");
        clickItem(tree, itemNamed(tree, "Uploads"));
        clickButton(&dlg, "cmdNewSite");
        ASSERT_EQ(tree->currentItem()->text(0), "_New Site1");
        auto* anonymous = dlg.findChild<QCheckBox*>("chkAnonymous");
        EXPECT_TRUE(anonymous->isChecked());
        auto* connectButton = dlg.findChild<QPushButton*>("cmdConnect");
        setText(&dlg, "txtName", "Work server");
        setText(&dlg, "txtHost", "ftp example");
        EXPECT_FALSE(connectButton->isEnabled()); // not a host name
        setText(&dlg, "txtHost", "ftp.example.org");
        setText(&dlg, "txtUser", "alice");
        QTest::keyClick(dlg.findChild<QLineEdit*>("txtUser"), Qt::Key_Tab); // leaving the field
        EXPECT_FALSE(anonymous->isChecked());
        setText(&dlg, "txtPassword", "s3cret pw");
        clickButton(&dlg, "chkSavePassword");
        EXPECT_TRUE(connectButton->isEnabled());
        // A second site whose password is not to be kept.
        clickButton(&dlg, "cmdSave");
        clickItem(tree, itemNamed(tree, "Music"));
        clickButton(&dlg, "cmdNewSite");
        setText(&dlg, "txtHost", "ftp.music.org");
        setText(&dlg, "txtUser", "bob");
        QTest::keyClick(dlg.findChild<QLineEdit*>("txtUser"), Qt::Key_Tab);
        setText(&dlg, "txtPassword", "forget me");
        clickButton(&dlg, "cmdSave");
        // A folder and what is in it go together.
        clickItem(tree, itemNamed(tree, "Game"));
        clickButton(&dlg, "cmdNewSite");
        clickButton(&dlg, "cmdSave");
        clickItem(tree, itemNamed(tree, "Game"));
        clickButton(&dlg, "cmdDelete");
        clickButton(&dlg, "cmdSave");
    }
    QFileInfo fi(file);
    ASSERT_TRUE(fi.exists());
    EXPECT_EQ(
        fi.permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther), 0);
    const QByteArray raw = biv::test::readFile(file);
    EXPECT_FALSE(raw.contains("s3cret")) << "the password is stored in the clear";
    const QList<SiteNode> nodes = ReadSiteFile(file);
    QStringList texts;
    for (const SiteNode& n : nodes)
        texts << n.Text;
    EXPECT_FALSE(texts.contains("Game"));
    EXPECT_FALSE(texts.contains("_New Site3"));
    SiteFields work, music;
    for (const SiteNode& n : nodes) {
        if (n.Text == "Work server")
            work = SiteFields::FromTag(n.Tag);
        if (n.Text.startsWith("_New Site") && n.KeyParent == "Music")
            music = SiteFields::FromTag(n.Tag);
    }
    EXPECT_EQ(work.Server, "ftp.example.org");
    EXPECT_EQ(work.User, "alice");
    EXPECT_EQ(UnscramblePassword(work.Password), "s3cret pw");
    EXPECT_EQ(music.User, "bob");
    EXPECT_EQ(music.Password, ""); // "Save password" was off

    // Shown again: the password reads back; Connect hands the site to the session settings.
    fFTPSites dlg(s);
    ASSERT_TRUE(biv::test::showAndWait(&dlg));
    QTreeWidget* tree = dlg.findChild<QTreeWidget*>("TV1");
    clickItem(tree, itemNamed(tree, "Work server"));
    EXPECT_EQ(dlg.findChild<QLineEdit*>("txtPassword")->text(), "s3cret pw");
    clickButton(&dlg, "cmdConnect");
    EXPECT_FALSE(dlg.Canceled);
    EXPECT_EQ(s.FTPHost, "ftp.example.org");
    EXPECT_EQ(s.FTPUser, "alice");
    EXPECT_EQ(s.FTPPassword, "s3cret pw");

    // A double click on a site connects to it.
    s.FTPHost.clear();
    fFTPSites again(s);
    ASSERT_TRUE(biv::test::showAndWait(&again));
    QTreeWidget* tree2 = again.findChild<QTreeWidget*>("TV1");
    tree2->expandAll();
    doubleClickItem(tree2, itemNamed(tree2, "Work server"));
    EXPECT_TRUE(waitUntil([&] { return !again.isVisible(); }));
    EXPECT_FALSE(again.Canceled);
    EXPECT_EQ(s.FTPHost, "ftp.example.org");

    // A file of no nodes is an empty tree, not the default one.
    ASSERT_TRUE(WriteSiteFile(file, {}));
    fFTPSites empty(s);
    EXPECT_EQ(empty.findChild<QTreeWidget*>("TV1")->topLevelItemCount(), 0);
}

TEST_F(FtpWindow, QuickConnectShowsTheListingAndNavigates) {
    // Bytes that no program claims, under a name that no program claims either.
    const QByteArray odd("\x00\x01\x02\xfe\xff", 5);
    biv::test::writeFile(m_root + "/pub/docs/deep/odd.nosuchtype", odd);
    ASSERT_TRUE(connectQuick());
    EXPECT_EQ(m_window->windowTitle(), "127.0.0.1");
    EXPECT_EQ(listNames(m_list), (QStringList{"pub", "top.txt"}));
    // The address keeps the port, so that it leads back to this server.
    EXPECT_EQ(m_window->findChild<QComboBox*>("cmbURL")->currentText(),
              QString("ftp://127.0.0.1:%1/").arg(m_server.port()));
    // The status bar shows in capitals; the log has the password masked.
    EXPECT_EQ(status(), status().toUpper());
    const QString log = m_window->findChild<QTextEdit*>("rtbStatus")->toPlainText();
    EXPECT_TRUE(log.contains("PASS ********")) << log.toStdString();
    EXPECT_FALSE(log.contains(m_server.password()));

    // Into a folder by double-click, deeper through the tree, back up by Backspace.
    doubleClickItem(m_list, itemNamed(m_list, "pub"));
    ASSERT_TRUE(waitUntil([&] { return m_window->Session()->CurrentFolder() == "/pub/"; }));
    EXPECT_EQ(listNames(m_list), (QStringList{"docs", "data.bin", "readme.txt"})); // folders first
    // A click on "Size (Bytes)" sorts sizes as numbers, folders first; the next click turns it round.
    auto* header = m_list->header();
    QTest::mouseClick(header->viewport(), Qt::LeftButton, Qt::NoModifier,
                      QPoint(header->sectionViewportPosition(1) + 5, header->height() / 2));
    EXPECT_EQ(listNames(m_list), (QStringList{"docs", "readme.txt", "data.bin"}));
    QTest::mouseClick(header->viewport(), Qt::LeftButton, Qt::NoModifier,
                      QPoint(header->sectionViewportPosition(1) + 5, header->height() / 2));
    EXPECT_EQ(listNames(m_list), (QStringList{"data.bin", "readme.txt", "docs"}));
    QTreeWidgetItem* docs = itemNamed(m_tree, "docs");
    ASSERT_TRUE(docs);
    clickItem(m_tree, docs);
    ASSERT_TRUE(waitUntil([&] { return m_window->Session()->CurrentFolder() == "/pub/docs/"; }));
    EXPECT_EQ(listNames(m_list), (QStringList{"deep", "guide.txt"}));
    m_list->setFocus();
    QTest::keyClick(m_list, Qt::Key_Backspace);
    ASSERT_TRUE(waitUntil([&] { return m_window->Session()->CurrentFolder() == "/pub/"; }));
    // The address box goes where it is told.
    auto* address = m_window->findChild<QComboBox*>("cmbURL");
    address->lineEdit()->selectAll();
    QTest::keyClicks(address->lineEdit(), "ftp://127.0.0.1/pub/docs/deep/");
    QTest::keyClick(address->lineEdit(), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return m_window->Session()->CurrentFolder() == "/pub/docs/deep/"; }));
    EXPECT_EQ(listNames(m_list), (QStringList{"note.txt", "odd.nosuchtype"}));
    // A file without a program for its type lands in the work folder and the user is asked.
    m_modals.answer("&No");
    doubleClickItem(m_list, itemNamed(m_list, "odd.nosuchtype"));
    ASSERT_TRUE(waitUntil([&] { return m_modals.done() && !m_window->IsBusy(); }));
    EXPECT_TRUE(
        m_modals.seen.value(0).startsWith("No Association|Can not find any associated executable file."))
        << m_modals.seen.join("\n").toStdString();
    EXPECT_EQ(contents(m_settings.FTPTempDir + "odd.nosuchtype"), odd);
    // Folding the root while a folder below it is current makes the root current, folded.
    m_tree->collapseItem(m_tree->topLevelItem(0));
    ASSERT_TRUE(waitUntil([&] { return m_window->Session()->CurrentFolder() == "/"; }));
    EXPECT_FALSE(m_tree->topLevelItem(0)->isExpanded());
    EXPECT_EQ(listNames(m_list), (QStringList{"pub", "top.txt"}));
    address->lineEdit()->selectAll();
    QTest::keyClicks(address->lineEdit(), "ftp://127.0.0.1/pub/docs/deep/");
    QTest::keyClick(address->lineEdit(), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return m_window->Session()->CurrentFolder() == "/pub/docs/deep/"; }));
    // A double-click on the empty part of the list goes up one folder.
    QTest::mouseDClick(m_list->viewport(), Qt::LeftButton, Qt::NoModifier,
                       QPoint(10, m_list->viewport()->height() - 5));
    ASSERT_TRUE(waitUntil([&] { return m_window->Session()->CurrentFolder() == "/pub/docs/"; }));
    // Large icons: the same items in another view; a double-click opens a folder there too.
    menu("mnuViewStyle(0)")->trigger();
    auto* icons = m_window->findChild<QListView*>("LVIcons");
    ASSERT_TRUE(icons && icons->isVisible());
    EXPECT_FALSE(m_list->isVisible());
    EXPECT_EQ(icons->model()->rowCount(), 2);
    QModelIndex deep;
    for (int r = 0; r < icons->model()->rowCount(); ++r)
        if (icons->model()->index(r, 0).data().toString() == "deep")
            deep = icons->model()->index(r, 0);
    ASSERT_TRUE(deep.isValid());
    QTest::mouseDClick(icons->viewport(), Qt::LeftButton, Qt::NoModifier, icons->visualRect(deep).center());
    ASSERT_TRUE(waitUntil([&] { return m_window->Session()->CurrentFolder() == "/pub/docs/deep/"; }));
    menu("mnuViewStyle(3)")->trigger();
    EXPECT_TRUE(m_list->isVisible());
}

TEST_F(FtpWindow, SiteManagerConnectsToASavedSite) {
    SiteFields f;
    f.Server = "127.0.0.1";
    f.User = m_server.user();
    f.Password = ScramblePassword(m_server.password());
    f.Anonymous = false;
    f.SavePassword = true;
    f.Folder = "/pub/docs";
    f.Port = QString::number(m_server.port());
    f.WaitTime = "10";
    QList<SiteNode> nodes = DefaultSiteTree();
    nodes << SiteNode{"test server", "test server", "Computer", kImageSite, 0, f.ToTag()};
    ASSERT_TRUE(WriteSiteFile(SiteFilePath(), nodes));
    // The program's own window, which a desktop may bring to the front when the dialog goes.
    QWidget program;
    program.setWindowTitle("program");
    ASSERT_TRUE(biv::test::showAndWait(&program));
    // The first showing of the window opens the site manager by itself.
    m_modals.then([&](QWidget* d) {
        auto* tree = d->findChild<QTreeWidget*>("TV1");
        ASSERT_TRUE(tree);
        QTreeWidgetItem* site = itemNamed(tree, "test server");
        ASSERT_TRUE(site);
        tree->expandAll();
        clickItem(tree, site);
        clickButton(d, "cmdConnect");
        program.raise();
        program.activateWindow();
    });
    ASSERT_TRUE(biv::test::showAndWait(m_window.get()));
    ASSERT_TRUE(waitUntil([&] { return m_window->Session()->LoggedOn() && !m_window->IsBusy(); }, 15000))
        << m_modals.seen.join("\n").toStdString();
    // The FTP window ends up in front, with the focus.
    EXPECT_TRUE(waitUntil([&] { return QApplication::activeWindow() == m_window.get(); }))
        << (QApplication::activeWindow() ? QApplication::activeWindow()->windowTitle().toStdString()
                                         : "none");
    EXPECT_EQ(m_window->Session()->CurrentFolder(), "/pub/docs/");
    EXPECT_EQ(listNames(m_list), (QStringList{"deep", "guide.txt"}));
    // The tree holds the way to the folder.
    ASSERT_TRUE(m_tree->currentItem());
    EXPECT_EQ(m_tree->currentItem()->text(0), "docs");
    EXPECT_EQ(m_tree->topLevelItem(0)->text(0), "127.0.0.1");
}

TEST_F(FtpWindow, DownloadsAndUploadsASelectionByteForByte) {
    ASSERT_TRUE(connectQuick("/pub"));
    ASSERT_EQ(m_window->Session()->CurrentFolder(), "/pub/");
    clickItem(m_list, itemNamed(m_list, "data.bin"));
    clickItem(m_list, itemNamed(m_list, "docs"), Qt::ControlModifier);
    ASSERT_EQ(m_list->selectedItems().size(), 2);
    m_modals.then(chooseFiles({m_local}));
    menu("mnuDownload")->trigger();
    ASSERT_TRUE(m_modals.done());
    EXPECT_EQ(contents(m_local + "/data.bin"), contents(m_root + "/pub/data.bin"));
    EXPECT_EQ(contents(m_local + "/docs/guide.txt"), "a guide\n");
    EXPECT_EQ(contents(m_local + "/docs/deep/note.txt"), "deep note\n");
    EXPECT_FALSE(QFileInfo::exists(m_local + "/readme.txt"));
    // The log, shown now and then while files move, holds every line of the session in order.
    const QString shown = m_window->findChild<QTextEdit*>("rtbStatus")->toPlainText();
    QString logged = m_window->Session()->LogText();
    logged.replace("\r\n", "\n");
    EXPECT_TRUE(shown.endsWith(logged.right(400))) << shown.right(400).toStdString();
    EXPECT_TRUE(shown.contains("Downloading 'note.txt' is successful."));

    // Upload of two local files into the current folder; the list shows them afterwards.
    biv::test::writeFile(m_local + "/up/one.bin", randomBytes(70000, 11));
    biv::test::writeFile(m_local + "/up/two.txt", "two\n");
    m_modals.then(chooseFiles({m_local + "/up/one.bin", m_local + "/up/two.txt"}));
    menu("mnuUpload")->trigger();
    ASSERT_TRUE(m_modals.done());
    EXPECT_EQ(contents(m_root + "/pub/one.bin"), contents(m_local + "/up/one.bin"));
    EXPECT_EQ(contents(m_root + "/pub/two.txt"), "two\n");
    EXPECT_TRUE(itemNamed(m_list, "one.bin"));
    EXPECT_TRUE(itemNamed(m_list, "two.txt"));
    EXPECT_TRUE(m_list->isEnabled());
}

// A folder that is a link is saved under the name the user selected, not its target's;
// names that cannot be local names are listed, and only their download is refused.
TEST_F(FtpWindow, LinkedFolderKeepsItsNameAndOddNamesAreListedButNotWritten) {
    QDir().mkpath(m_root + "/evil");
    ASSERT_TRUE(QFile::link("../pub", m_root + "/evil/linkdir"));
    biv::test::writeFile(m_root + "/evil/x\\..\\..\\escape.txt", "escape\n");
    biv::test::writeFile(m_root + "/evil/back\\slash.txt", "slash\n");
    biv::test::writeFile(m_root + "/evil/.profile", "hidden\n");
    ASSERT_TRUE(connectQuick("/evil"));
    QStringList shown = listNames(m_list);
    shown.sort();
    EXPECT_EQ(shown, (QStringList{"back\\slash.txt", "linkdir", "x\\..\\..\\escape.txt"}));

    // Download To... with everything selected.
    menu("mnuEditSelect(0)")->trigger();
    ASSERT_EQ(m_list->selectedItems().size(), 3);
    m_modals.then(chooseFiles({m_local}));
    menu("mnuDownload")->trigger();
    ASSERT_TRUE(m_modals.done());
    EXPECT_EQ(contents(m_local + "/linkdir/readme.txt"), "read me\n");
    EXPECT_EQ(contents(m_local + "/linkdir/docs/deep/note.txt"), "deep note\n");
    EXPECT_FALSE(QFileInfo::exists(m_local + "/pub"));
    const QString log = m_window->Session()->LogText();
    for (const char* name : {"x\\..\\..\\escape.txt", "back\\slash.txt"})
        EXPECT_TRUE(log.contains(QString("Skipped '%1': not a plain file name.").arg(name))) << name;
    // Nothing was written beside or above the chosen folder.
    for (const QString& f : filesBelow(biv::test::TestHome::current()->root()))
        EXPECT_TRUE(!f.contains("escape") || f.startsWith(m_root + "/")) << f.toStdString();
    EXPECT_EQ(QDir(m_local).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{"linkdir"});

    // Copying hands over the linked folder under its own name as well.
    clickItem(m_list, itemNamed(m_list, "linkdir"));
    QTest::keyClick(m_list, Qt::Key_C, Qt::ControlModifier);
    const QMimeData* data = QApplication::clipboard()->mimeData();
    ASSERT_TRUE(data && data->urls().size() == 1);
    const QString staged = data->urls().first().toLocalFile();
    EXPECT_EQ(QFileInfo(staged).fileName(), "linkdir");
    EXPECT_EQ(contents(staged + "/docs/guide.txt"), "a guide\n");
}

TEST_F(FtpWindow, MakesRenamesAndDeletesFromTheList) {
    ASSERT_TRUE(connectQuick("/pub"));
    // Ctrl+M asks for the new folder's name.
    m_modals.then([](QWidget* d) {
        auto* in = qobject_cast<QInputDialog*>(d);
        ASSERT_TRUE(in);
        EXPECT_EQ(in->windowTitle(), "Make folder on the server");
        in->setTextValue("fresh");
        in->accept();
    });
    m_list->setFocus();
    QTest::keyClick(m_list, Qt::Key_M, Qt::ControlModifier);
    ASSERT_TRUE(waitUntil([&] { return itemNamed(m_list, "fresh") != nullptr; }));
    EXPECT_TRUE(QFileInfo(m_root + "/pub/fresh").isDir());
    EXPECT_TRUE(itemNamed(m_tree, "fresh"));

    // Ctrl+R renames the item pressed last.
    clickItem(m_list, itemNamed(m_list, "readme.txt"));
    m_modals.then([](QWidget* d) {
        auto* in = qobject_cast<QInputDialog*>(d);
        ASSERT_TRUE(in);
        EXPECT_EQ(in->textValue(), "readme.txt");
        in->setTextValue("renamed.txt");
        in->accept();
    });
    QTest::keyClick(m_list, Qt::Key_R, Qt::ControlModifier);
    ASSERT_TRUE(waitUntil([&] { return itemNamed(m_list, "renamed.txt") != nullptr; }));
    EXPECT_EQ(contents(m_root + "/pub/renamed.txt"), "read me\n");

    // Delete asks first; a folder goes with everything in it.
    clickItem(m_list, itemNamed(m_list, "docs"));
    clickItem(m_list, itemNamed(m_list, "renamed.txt"), Qt::ControlModifier);
    m_modals.answer("&Yes");
    QTest::keyClick(m_list, Qt::Key_Delete);
    ASSERT_TRUE(waitUntil([&] { return !itemNamed(m_list, "docs") && m_list->isEnabled(); }));
    EXPECT_EQ(m_modals.seen.value(0), "Deleting...|Delete selected 2 files and folders ? ");
    EXPECT_FALSE(QFileInfo::exists(m_root + "/pub/docs"));
    EXPECT_FALSE(QFileInfo::exists(m_root + "/pub/renamed.txt"));
    EXPECT_FALSE(itemNamed(m_tree, "docs"));
    EXPECT_EQ(listNames(m_list), (QStringList{"fresh", "data.bin"}));
}

TEST_F(FtpWindow, BadLogonShowsTheErrorAndLeavesTheWindowUsable) {
    m_modals.then(quickConnect(m_server.port(), m_server.user(), "wrongpass")).answer("&No");
    m_window->ConnectLater(true);
    ASSERT_TRUE(biv::test::showAndWait(m_window.get()));
    ASSERT_TRUE(waitUntil([&] { return m_modals.done() && !m_window->IsBusy(); }, 15000));
    ASSERT_FALSE(m_modals.seen.isEmpty());
    EXPECT_TRUE(m_modals.seen[0].startsWith("Bivantrol|Log on failed to '127.0.0.1'."))
        << m_modals.seen[0].toStdString();
    EXPECT_FALSE(m_modals.seen[0].contains("wrongpass"));
    EXPECT_FALSE(m_window->Session()->LoggedOn());
    const QString log = m_window->findChild<QTextEdit*>("rtbStatus")->toPlainText();
    EXPECT_TRUE(log.contains("530")) << log.toStdString();
    EXPECT_TRUE(m_list->isEnabled());
    QAction* quick = m_window->findChild<QAction*>("QuickConnect");
    ASSERT_TRUE(waitUntil([&] { return quick->isEnabled(); }));
    // The window still connects afterwards.
    m_modals.then(quickConnect(m_server.port(), m_server.user(), m_server.password()));
    quick->trigger();
    ASSERT_TRUE(waitUntil([&] { return m_window->Session()->LoggedOn() && !m_window->IsBusy(); }, 15000));
    EXPECT_EQ(listNames(m_list), (QStringList{"pub", "top.txt"}));
}

TEST_F(FtpWindow, CancelOrCloseDuringADownloadKeepsNoPartialFile) {
    biv::test::writeFile(m_root + "/pub/big.bin", randomBytes(8 * 1024 * 1024, 5));
    ASSERT_TRUE(connectQuick("/pub"));
    clickItem(m_list, itemNamed(m_list, "big.bin"));
    // "Cancel" in the progress window ends the batch; the window stays connected.
    m_modals.answer("&Yes"); // "Stop FTP uploading/downloading commands ?"
    QTimer canceller;
    canceller.setInterval(2);
    QObject::connect(&canceller, &QTimer::timeout, [&] {
        auto* progress = m_window->findChild<QWidget*>("fFTPProgress");
        auto* bar = progress ? progress->findChild<QProgressBar*>("pBar1") : nullptr;
        if (progress && progress->isVisible() && bar->value() > 0) {
            canceller.stop();
            QTest::mouseClick(progress->findChild<QPushButton*>("cmdCancel"), Qt::LeftButton);
        }
    });
    canceller.start();
    EXPECT_FALSE(m_window->DownloadSelectionTo(m_local));
    EXPECT_TRUE(m_window->Session()->LogText().contains("Downloading file(s) is aborted by user."));
    EXPECT_FALSE(QFileInfo::exists(m_local + "/big.bin"));
    EXPECT_TRUE(waitUntil([&] { return !m_window->IsBusy() && m_list->isEnabled(); }));
    EXPECT_TRUE(m_window->Session()->LoggedOn());

    // Closing the window in the middle of a download ends the session.
    // The window is closed as soon as the progress window shows.
    QTimer closer;
    closer.setInterval(2);
    QObject::connect(&closer, &QTimer::timeout, [&] {
        auto* progress = m_window->findChild<QWidget*>("fFTPProgress");
        auto* bar = progress ? progress->findChild<QProgressBar*>("pBar1") : nullptr;
        if (progress && progress->isVisible() && bar->value() > 0) {
            closer.stop();
            m_window->close();
        }
    });
    closer.start();
    EXPECT_FALSE(m_window->DownloadSelectionTo(m_local));
    EXPECT_TRUE(m_window->IsClosed());
    EXPECT_FALSE(m_window->IsBusy());
    EXPECT_FALSE(QFileInfo::exists(m_local + "/big.bin"));
    EXPECT_EQ(QDir(m_local).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList{});
    // Opened again, the window starts a fresh session that connects.
    ASSERT_TRUE(m_window->Reopen());
    EXPECT_TRUE(connectQuick("/pub"));
}

namespace {

// Sends a drag of the given local paths over the list and drops it; gives whether the
// list took the drag.
bool dropFiles(QAbstractItemView* list, const QStringList& paths, QPoint at = QPoint()) {
    QMimeData data;
    QList<QUrl> urls;
    for (const QString& p : paths)
        urls << QUrl::fromLocalFile(p);
    data.setUrls(urls);
    QWidget* target = list->viewport();
    const QPointF pos = at.isNull() ? QPointF(target->width() / 2.0, target->height() - 5.0) : QPointF(at);
    QDragEnterEvent enter(pos.toPoint(), Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton,
                          Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    if (!enter.isAccepted() || enter.dropAction() != Qt::CopyAction)
        return false;
    QDropEvent drop(pos, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &drop);
    return drop.isAccepted();
}

} // namespace

TEST_F(FtpWindow, DroppedFilesAndFoldersAreUploadedAfterTheQuestion) {
    ASSERT_TRUE(connectQuick("/pub"));
    biv::test::writeFile(m_local + "/drop/one.bin", randomBytes(150000, 21));
    biv::test::writeFile(m_local + "/drop/tree/a.txt", "a\n");
    biv::test::writeFile(m_local + "/drop/tree/sub/b.bin", randomBytes(90000, 22));
    QDir().mkpath(m_local + "/drop/tree/empty");

    // Files from the work folder (our own downloads) are refused.
    biv::test::writeFile(m_settings.FTPTempDir + "/BIV-x/own.txt", "own\n");
    EXPECT_FALSE(dropFiles(m_list, {m_settings.FTPTempDir + "/BIV-x/own.txt"}));

    // "No" leaves the server as it was.
    m_modals.answer("&No");
    ASSERT_TRUE(dropFiles(m_list, {m_local + "/drop/one.bin"}));
    ASSERT_TRUE(waitUntil([&] { return m_modals.done(); }));
    biv::test::pump(300);
    EXPECT_FALSE(QFileInfo::exists(m_root + "/pub/one.bin"));

    m_modals.answer("&Yes");
    ASSERT_TRUE(dropFiles(m_list, {m_local + "/drop/one.bin", m_local + "/drop/tree"}));
    ASSERT_TRUE(waitUntil([&] { return m_modals.done() && itemNamed(m_list, "tree") && !m_window->IsBusy(); },
                          15000));
    EXPECT_EQ(m_modals.seen.value(1).remove('\r'),
              "Uploading...|Upload 2 files and folders ?\nIf files already exist, they will be overwritten.");
    EXPECT_EQ(contents(m_root + "/pub/one.bin"), contents(m_local + "/drop/one.bin"));
    EXPECT_EQ(contents(m_root + "/pub/tree/a.txt"), "a\n");
    EXPECT_EQ(contents(m_root + "/pub/tree/sub/b.bin"), contents(m_local + "/drop/tree/sub/b.bin"));
    EXPECT_TRUE(QFileInfo(m_root + "/pub/tree/empty").isDir());
    EXPECT_FALSE(QFileInfo::exists(m_root + "/pub/own.txt"));
    EXPECT_TRUE(m_list->isEnabled());
}

TEST_F(FtpWindow, CopyStagesTheSelectionAndPasteUploadsLocalFiles) {
    ASSERT_TRUE(connectQuick("/pub"));
    // Ctrl+C: the selection is downloaded and handed over as local files.
    clickItem(m_list, itemNamed(m_list, "data.bin"));
    clickItem(m_list, itemNamed(m_list, "docs"), Qt::ControlModifier);
    m_list->setFocus();
    QTest::keyClick(m_list, Qt::Key_C, Qt::ControlModifier);
    const QMimeData* data = QApplication::clipboard()->mimeData();
    ASSERT_TRUE(data && data->hasUrls());
    QStringList paths;
    for (const QUrl& u : data->urls())
        paths << u.toLocalFile();
    ASSERT_EQ(paths.size(), 2) << paths.join(' ').toStdString();
    std::sort(paths.begin(), paths.end());
    EXPECT_EQ(QFileInfo(paths[0]).fileName(), "data.bin");
    EXPECT_EQ(contents(paths[0]), contents(m_root + "/pub/data.bin"));
    EXPECT_EQ(contents(paths[1] + "/deep/note.txt"), "deep note\n");
    EXPECT_EQ(contents(paths[1] + "/guide.txt"), "a guide\n");
    EXPECT_TRUE(paths[0].startsWith(QFileInfo(m_settings.FTPTempDir).canonicalFilePath() + "/") ||
                paths[0].startsWith(QDir::cleanPath(m_settings.FTPTempDir) + "/"))
        << paths[0].toStdString();
    EXPECT_TRUE(data->data("x-special/gnome-copied-files").startsWith("copy\n"));

    // Pasting our own copy back does nothing.
    QTest::keyClick(m_list, Qt::Key_V, Qt::ControlModifier);
    biv::test::pump(400);
    EXPECT_TRUE(m_modals.seen.isEmpty()) << m_modals.seen.join('\n').toStdString();

    // Ctrl+V with local files uploads them after the question.
    biv::test::writeFile(m_local + "/paste/p.bin", randomBytes(50000, 31));
    biv::test::writeFile(m_local + "/paste/folder/q.txt", "q\n");
    QApplication::clipboard()->setMimeData(
        mmClipFileCopy::MakeFileListData({m_local + "/paste/p.bin", m_local + "/paste/folder"}, false));
    m_modals.answer("&Yes");
    QTest::keyClick(m_list, Qt::Key_V, Qt::ControlModifier);
    ASSERT_TRUE(waitUntil(
        [&] { return m_modals.done() && itemNamed(m_list, "p.bin") && !m_window->IsBusy(); }, 15000));
    EXPECT_EQ(m_modals.seen.value(0).remove('\r'),
              "Uploading...|Upload 2 files and folders ?\nIf files already exist, they will be overwritten.");
    EXPECT_EQ(contents(m_root + "/pub/p.bin"), contents(m_local + "/paste/p.bin"));
    EXPECT_EQ(contents(m_root + "/pub/folder/q.txt"), "q\n");
    // The staged copy went once the clipboard held something else.
    EXPECT_FALSE(QFileInfo::exists(paths[0]));
}

// A drag out of the list starts at once and promises the files; they are downloaded only
// when a target takes the drop. A drag that ends without a drop downloads nothing and
// leaves nothing behind.
TEST_F(FtpWindow, DraggingTheSelectionOutDownloadsOnlyOnADrop) {
    ASSERT_TRUE(connectQuick("/pub"));
    clickItem(m_list, itemNamed(m_list, "readme.txt"));
    clickItem(m_list, itemNamed(m_list, "docs"), Qt::ControlModifier);
    // A press on a selected item keeps the selection; moving the mouse starts the drag.
    QTreeWidgetItem* item = itemNamed(m_list, "readme.txt");
    const QPoint from = m_list->visualItemRect(item).center();
    QStringList promised;
    bool selectionKept = false;
    QTimer watcher;
    watcher.setInterval(5);
    QObject::connect(&watcher, &QTimer::timeout, [&] {
        if (auto* drag = m_window->findChild<QDrag*>()) {
            watcher.stop();
            for (const QUrl& u : drag->mimeData()->urls())
                promised << u.toLocalFile();
            QTest::keyClick(m_list, Qt::Key_Escape); // ends the drag without a drop
        }
    });
    QTest::mousePress(m_list->viewport(), Qt::LeftButton, Qt::NoModifier, from);
    selectionKept = m_list->selectedItems().size() == 2;
    watcher.start();
    QMouseEvent move(QEvent::MouseMove, QPointF(from + QPoint(30, 0)),
                     m_list->viewport()->mapToGlobal(QPointF(from + QPoint(30, 0))), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(m_list->viewport(), &move);
    watcher.stop();
    EXPECT_TRUE(selectionKept);
    if (auto* drag = m_window->findChild<QDrag*>(); drag && promised.isEmpty())
        for (const QUrl& u : drag->mimeData()->urls())
            promised << u.toLocalFile();
    ASSERT_EQ(promised.size(), 2);
    EXPECT_FALSE(m_window->Session()->LogText().contains("RETR")) << "downloaded before any drop";
    for (const QString& p : promised)
        EXPECT_FALSE(QFileInfo::exists(p)) << p.toStdString();
    EXPECT_TRUE(waitUntil([&] { return !m_window->IsBusy() && m_list->isEnabled(); }));
    EXPECT_TRUE(filesBelow(m_settings.FTPTempDir).isEmpty());

    // A target asking on the drop (no button held any more) gets the downloaded files.
    QTest::mouseRelease(m_list->viewport(), Qt::LeftButton, Qt::NoModifier, from);
    clickItem(m_list, itemNamed(m_list, "readme.txt"));
    clickItem(m_list, itemNamed(m_list, "docs"), Qt::ControlModifier);
    std::unique_ptr<QMimeData> data(m_window->MakeDragData());
    ASSERT_TRUE(data);
    ASSERT_EQ(QGuiApplication::mouseButtons(), Qt::NoButton);
    QStringList dropped;
    for (const QUrl& u : data->urls())
        dropped << u.toLocalFile();
    std::sort(dropped.begin(), dropped.end());
    ASSERT_EQ(dropped.size(), 2);
    EXPECT_EQ(contents(dropped[1]), "read me\n");
    EXPECT_EQ(contents(dropped[0] + "/deep/note.txt"), "deep note\n");
    // The data gone without the drag keeping it, its staging folder goes too.
    data.reset();
    EXPECT_FALSE(QFileInfo::exists(dropped[1]));
}

TEST_F(FtpWindow, CancelDuringCopyHandsNothingOver) {
    biv::test::writeFile(m_root + "/pub/big.bin", randomBytes(8 * 1024 * 1024, 5));
    ASSERT_TRUE(connectQuick("/pub"));
    QApplication::clipboard()->setText("before");
    clickItem(m_list, itemNamed(m_list, "big.bin"));
    // "No" to the stop question lets the transfer go on; the next "Cancel" with "Yes" stops it.
    m_modals.answer("&No").answer("&Yes");
    int clicks = 0;
    QString caption;
    QTimer canceller;
    canceller.setInterval(2);
    QObject::connect(&canceller, &QTimer::timeout, [&] {
        auto* progress = m_window->findChild<fFTPProgress*>("fFTPProgress");
        auto* bar = progress ? progress->findChild<QProgressBar*>("pBar1") : nullptr;
        if (progress && progress->isVisible() && bar->value() > 0) {
            caption = progress->windowTitle();
            if (++clicks == 2)
                canceller.stop();
            QTest::mouseClick(progress->findChild<QPushButton*>("cmdCancel"), Qt::LeftButton);
        }
    });
    canceller.start();
    m_list->setFocus();
    QTest::keyClick(m_list, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(clicks, 2);
    EXPECT_TRUE(m_modals.done());
    EXPECT_TRUE(m_window->Session()->LogText().contains("Downloading file(s) is aborted by user."));
    EXPECT_EQ(QApplication::clipboard()->text(), "before");
    for (const QString& f : filesBelow(m_settings.FTPTempDir))
        EXPECT_NE(QFileInfo(f).fileName(), "big.bin") << f.toStdString();
    EXPECT_TRUE(waitUntil([&] { return !m_window->IsBusy() && m_list->isEnabled(); }));
}

// A folder tree being deleted stops at the progress window's Cancel: what was deleted is
// said in the status bar and matches the server; closing the window in the middle of
// the next delete ends it cleanly.
TEST_F(FtpWindow, CancelOrCloseDuringARecursiveDelete) {
    const QString many = m_root + "/pub/many";
    int total = 0;
    for (int d = 0; d < 4; ++d)
        for (int f = 0; f < 50; ++f, ++total)
            biv::test::writeFile(QString("%1/d%2/f%3.txt").arg(many).arg(d).arg(f), "x");
    const auto filesLeft = [&] { return int(filesBelow(many).size()); };
    ASSERT_TRUE(connectQuick("/pub"));
    clickItem(m_list, itemNamed(m_list, "many"));
    m_modals.answer("&Yes").answer("&Yes"); // the delete question, then "Stop FTP ... ?"
    QTimer canceller;
    canceller.setInterval(2);
    QObject::connect(&canceller, &QTimer::timeout, [&] {
        auto* progress = m_window->findChild<fFTPProgress*>("fFTPProgress");
        if (progress && progress->isVisible() && filesLeft() < total - 5) {
            canceller.stop();
            QTest::mouseClick(progress->findChild<QPushButton*>("cmdCancel"), Qt::LeftButton);
        }
    });
    canceller.start();
    m_list->setFocus();
    QTest::keyClick(m_list, Qt::Key_Delete);
    ASSERT_TRUE(
        waitUntil([&] { return m_modals.done() && !m_window->IsBusy() && m_list->isEnabled(); }, 20000));
    const int deleted = total - filesLeft();
    EXPECT_GT(filesLeft(), 0) << "the delete was not stopped";
    EXPECT_EQ(status(), QString("DONE - CANCELLED AFTER %1 FILES AND FOLDERS DELETED").arg(deleted));
    EXPECT_TRUE(itemNamed(m_list, "many"));

    // Closed in the middle of the next delete: the walk ends, the window can start afresh.
    clickItem(m_list, itemNamed(m_list, "many"));
    m_modals.answer("&Yes");
    const int before = filesLeft();
    QTimer closer;
    closer.setInterval(2);
    QObject::connect(&closer, &QTimer::timeout, [&] {
        auto* progress = m_window->findChild<fFTPProgress*>("fFTPProgress");
        if (progress && progress->isVisible() && filesLeft() < before - 5) {
            closer.stop();
            m_window->close();
        }
    });
    closer.start();
    QTest::keyClick(m_list, Qt::Key_Delete);
    ASSERT_TRUE(waitUntil([&] { return m_window->IsClosed() && !m_window->IsBusy(); }, 20000));
    biv::test::pump(300);
    EXPECT_GT(filesLeft(), 0);
    const int afterClose = filesLeft();
    biv::test::pump(500);
    EXPECT_EQ(filesLeft(), afterClose) << "the delete went on after the window closed";
    ASSERT_TRUE(m_window->Reopen());
    EXPECT_TRUE(connectQuick("/pub"));
}

// Every walk or batch is a job of the program: the Jobs window's Cancel stops it within
// its current step and the job reports what was done; closing the program (the registry's
// shutdown) in the middle of one ends it at once.
TEST_F(FtpWindow, CancelTransfersAsJobsOfTheProgram) {
    for (int d = 0; d < 4; ++d)
        for (int f = 0; f < 30; ++f)
            biv::test::writeFile(QString("%1/pub/many/d%2/f%3.txt").arg(m_root).arg(d).arg(f), "x");
    ASSERT_TRUE(connectQuick("/pub"));
    biv::cJobRegistry* registry = biv::cJobRegistry::instance();
    clickItem(m_list, itemNamed(m_list, "many"));
    QPointer<biv::cJob> seen;
    QTimer canceller;
    canceller.setInterval(2);
    QObject::connect(&canceller, &QTimer::timeout, [&] {
        for (biv::cJob* j : registry->activeJobs())
            if (j->title().startsWith("Downloading 127.0.0.1/pub/"))
                seen = j;
        if (seen && visibleFilesBelow(m_local) >= 5) {
            canceller.stop();
            seen->cancel();
        }
    });
    canceller.start();
    EXPECT_FALSE(m_window->DownloadSelectionTo(m_local));
    ASSERT_TRUE(seen);
    ASSERT_TRUE(waitUntil([&] { return seen->isFinished(); }));
    EXPECT_EQ(seen->state(), biv::JobState::Cancelled);
    const int got = visibleFilesBelow(m_local);
    EXPECT_LT(got, 120);
    EXPECT_EQ(seen->result().itemsDone, got);
    EXPECT_TRUE(seen->result().cancelled);
    EXPECT_TRUE(waitUntil([&] { return !m_window->IsBusy() && m_list->isEnabled(); }));

    // The program closes in the middle of the next one.
    QDir(m_local).removeRecursively();
    QDir().mkpath(m_local);
    bool shutDown = false;
    QTimer closer;
    closer.setInterval(2);
    QObject::connect(&closer, &QTimer::timeout, [&] {
        if (visibleFilesBelow(m_local) >= 3) {
            closer.stop();
            shutDown = registry->shutdown(3000);
        }
    });
    closer.start();
    EXPECT_FALSE(m_window->DownloadSelectionTo(m_local));
    EXPECT_TRUE(shutDown);
    EXPECT_EQ(registry->activeCount(), 0);
    EXPECT_LT(visibleFilesBelow(m_local), 120);
}

// Dropped on a folder's row, files go into that folder; the progress window names the
// file as it is spelt and the folder it goes to.
TEST_F(FtpWindow, DropOnAFolderRowUploadsIntoThatFolder) {
    ASSERT_TRUE(connectQuick("/pub"));
    biv::test::writeFile(m_local + "/Mixed Case.TXT", "mixed\n");
    m_modals.answer("&Yes");
    QTreeWidgetItem* docs = itemNamed(m_list, "docs");
    ASSERT_TRUE(docs);
    ASSERT_TRUE(dropFiles(m_list, {m_local + "/Mixed Case.TXT"}, m_list->visualItemRect(docs).center()));
    ASSERT_TRUE(waitUntil([&] { return m_modals.done() && !m_window->IsBusy(); }, 15000));
    EXPECT_EQ(contents(m_root + "/pub/docs/Mixed Case.TXT"), "mixed\n");
    EXPECT_FALSE(QFileInfo::exists(m_root + "/pub/Mixed Case.TXT"));
    auto* progress = m_window->findChild<fFTPProgress*>("fFTPProgress");
    EXPECT_EQ(progress->findChild<QLabel*>("lblFile")->text(), "Mixed Case.TXT");
    EXPECT_EQ(progress->findChild<QLabel*>("lblTo")->text(), "127.0.0.1/pub/docs/");
}

// The status bar says what is true now; a live session is not dropped without asking;
// rename acts on the item pressed; a refresh forgets what it knew of the folders below.
TEST_F(FtpWindow, StatusTextsLiveSessionRenameAndRefresh) {
    QString whileAsking;
    m_modals.then([&](QWidget* d) {
        whileAsking = status();
        quickConnect(m_server.port(), m_server.user(), m_server.password(), "/pub")(d);
    });
    m_window->ConnectLater(true);
    ASSERT_TRUE(biv::test::showAndWait(m_window.get()));
    ASSERT_TRUE(waitUntil([&] { return m_window->Session()->LoggedOn() && !m_window->IsBusy(); }, 15000));
    EXPECT_NE(whileAsking, "CONNECTING...");

    clickItem(m_list, itemNamed(m_list, "readme.txt"));
    EXPECT_TRUE(status().endsWith("FILES AND FOLDERS ARE SELECTED.")) << status().toStdString();
    m_list->clearSelection();
    EXPECT_FALSE(status().contains("SELECTED")) << status().toStdString();

    // Another address for an open, idle window: the user is asked, and "No" keeps the session.
    m_modals.answer("&No");
    m_window->ConnectLater(true);
    ASSERT_TRUE(waitUntil([&] { return m_modals.done(); }));
    EXPECT_TRUE(m_modals.seen.last().startsWith("Bivantrol|Disconnect from '127.0.0.1'"))
        << m_modals.seen.join('\n').toStdString();
    EXPECT_TRUE(m_window->Session()->LoggedOn());
    EXPECT_EQ(m_window->Session()->CurrentFolder(), "/pub/");

    // Rename names the item the mouse pressed, even when the keyboard moved on.
    clickItem(m_list, itemNamed(m_list, "readme.txt"));
    m_list->setCurrentItem(itemNamed(m_list, "data.bin"), 0, QItemSelectionModel::NoUpdate);
    QString offered;
    m_modals.then([&](QWidget* d) {
        auto* in = qobject_cast<QInputDialog*>(d);
        ASSERT_TRUE(in);
        offered = in->textValue();
        in->reject();
    });
    m_list->setFocus();
    QTest::keyClick(m_list, Qt::Key_R, Qt::ControlModifier);
    ASSERT_TRUE(waitUntil([&] { return m_modals.done() && !m_window->IsBusy(); }));
    EXPECT_EQ(offered, "readme.txt");

    // The tree knows /pub/docs/deep; it goes on the server and a new folder comes.
    QTreeWidgetItem* docs = itemNamed(m_tree, "docs");
    ASSERT_TRUE(docs);
    docs->setExpanded(true);
    ASSERT_TRUE(waitUntil([&] { return itemNamed(m_tree, "deep") != nullptr && !m_window->IsBusy(); }));
    QDir(m_root + "/pub/docs/deep").removeRecursively();
    QDir().mkpath(m_root + "/pub/docs/fresh");
    docs->setExpanded(false);
    menu("mnuFTPCommand(5)")->trigger(); // Refresh
    ASSERT_TRUE(waitUntil([&] { return !m_window->IsBusy(); }));
    docs = itemNamed(m_tree, "docs");
    ASSERT_TRUE(docs);
    docs->setExpanded(true);
    EXPECT_TRUE(waitUntil([&] { return itemNamed(m_tree, "fresh") != nullptr && !m_window->IsBusy(); }));
    EXPECT_FALSE(itemNamed(m_tree, "deep"));
}

// Sites keep their encryption choice and the certificate the user trusted, in fields
// that readers of the older nine-field sites pass over; older sites read with the default.
TEST(FtpSiteFields, EncryptionAndTrustedCertificateAreKeptCompatibly) {
    const SiteFields old = SiteFields::FromTag("h.example.org\r\nu\r\np\r\n\r\n0\r\n1\r\n1\r\n21\r\n30");
    EXPECT_EQ(old.Protocol, FTPSettings::ExplicitIfOffered);
    EXPECT_EQ(old.Fingerprint, "");
    EXPECT_EQ(old.Port, "21");
    SiteFields f = old;
    f.Protocol = FTPSettings::ImplicitTLS;
    f.Fingerprint = "AB:CD";
    const QString tag = f.ToTag();
    EXPECT_TRUE(tag.startsWith("h.example.org\r\nu\r\np\r\n\r\n0\r\n1\r\n1\r\n21\r\n30\r\n"));
    const SiteFields back = SiteFields::FromTag(tag);
    EXPECT_EQ(back.Protocol, FTPSettings::ImplicitTLS);
    EXPECT_EQ(back.Fingerprint, "AB:CD");
    QList<SiteNode> nodes = DefaultSiteTree();
    nodes << SiteNode{"s", "s", "Computer", kImageSite, 0, old.ToTag()};
    ASSERT_TRUE(WriteSiteFile(SiteFilePath(), nodes));
    ASSERT_TRUE(StoreSiteFingerprint(SiteFilePath(), "s", "12:34"));
    EXPECT_FALSE(StoreSiteFingerprint(SiteFilePath(), "Computer", "12:34")); // a folder
    const QList<SiteNode> read = ReadSiteFile(SiteFilePath());
    EXPECT_EQ(SiteFields::FromTag(read.last().Tag).Fingerprint, "12:34");
    EXPECT_EQ(SiteFields::FromTag(read.last().Tag).Server, "h.example.org");
}

// A site that asks for TLS: the unknown certificate is asked about once and trusted for
// the site; the next connection to the site does not ask again.
TEST(FtpWindowTls, TrustedCertificateIsKeptWithTheSite) {
    const QString base = biv::test::TestHome::current()->work();
    biv::test::writeFile(base + "/root/pub/readme.txt", "read me\n");
    TestCa ca;
    const QString made = ca.make(base + "/ca");
    if (!made.isEmpty())
        GTEST_SKIP() << made.toStdString();
    FtpServer server;
    const QString why = server.start(Kind::Pyftpdlib, base + "/root",
                                     {"--tls-cert", ca.serverPem, "--tls-key", ca.serverKey});
    if (!why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    SiteFields f;
    f.Server = "127.0.0.1";
    f.User = server.user();
    f.Password = ScramblePassword(server.password());
    f.Anonymous = false;
    f.SavePassword = true;
    f.Port = QString::number(server.port());
    f.WaitTime = "10";
    f.Protocol = FTPSettings::ExplicitTLS;
    QList<SiteNode> nodes = DefaultSiteTree();
    nodes << SiteNode{"tls site", "tls site", "Computer", kImageSite, 0, f.ToTag()};
    ASSERT_TRUE(WriteSiteFile(SiteFilePath(), nodes));
    FTPSettings settings;
    settings.FTPTempDir = base + "/tmp/";
    FtpModals modals;
    const auto chooseSite = [](QWidget* d) {
        auto* tree = d->findChild<QTreeWidget*>("TV1");
        ASSERT_TRUE(tree);
        tree->expandAll();
        clickItem(tree, itemNamed(tree, "tls site"));
        EXPECT_EQ(d->findChild<QComboBox*>("cmbProtocol")->currentText(), "FTP over TLS (explicit)");
        doubleClickItem(tree, itemNamed(tree, "tls site"));
    };
    fFTPMain window(settings);
    modals.then(chooseSite).answer("&Yes");
    ASSERT_TRUE(biv::test::showAndWait(&window));
    ASSERT_TRUE(waitUntil([&] { return window.Session()->LoggedOn() && !window.IsBusy(); }, 15000))
        << window.Session()->LogText().toStdString() << modals.seen.join('\n').toStdString();
    EXPECT_TRUE(window.Session()->IsEncrypted());
    ASSERT_EQ(modals.seen.size(), 1);
    EXPECT_TRUE(modals.seen[0].contains("Trust this certificate for this site ?"));
    const QList<SiteNode> saved = ReadSiteFile(SiteFilePath());
    EXPECT_EQ(SiteFields::FromTag(saved.last().Tag).Fingerprint, window.Session()->PeerFingerprint());
    EXPECT_EQ(listNames(window.findChild<QTreeWidget*>("LV1")), QStringList{"pub"});

    window.Session()->Disconnect();
    modals.then(chooseSite);
    window.findChild<QAction*>("Connect")->trigger();
    ASSERT_TRUE(waitUntil([&] { return window.Session()->LoggedOn() && !window.IsBusy(); }, 15000))
        << window.Session()->LogText().toStdString();
    EXPECT_TRUE(modals.done());
    EXPECT_EQ(modals.seen.size(), 1) << modals.seen.join('\n').toStdString();
}

// A site's character set is chosen in the site manager: kept with the site, offered for FTP
// only, and the window connects with it, so a Latin-1 server's names read as they are meant.
TEST(FtpWindowCharset, SiteManagerChoiceIsKeptAndUsedToConnect) {
    const QString base = biv::test::TestHome::current()->work();
    QDir().mkpath(base + "/root/pub");
    {
        const QByteArray raw = QFile::encodeName(base + "/root/pub/") + "caf\xe9.txt";
        FILE* f = std::fopen(raw.constData(), "wb");
        ASSERT_TRUE(f);
        std::fputs("coffee\n", f);
        ASSERT_EQ(std::fclose(f), 0);
    }
    FtpServer server;
    const QString why = server.start(Kind::Pyftpdlib, base + "/root", {"--raw-names"});
    if (!why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    SiteFields f;
    f.Server = "127.0.0.1";
    f.User = server.user();
    f.Password = ScramblePassword(server.password());
    f.Anonymous = false;
    f.SavePassword = true;
    f.Folder = "/pub";
    f.Port = QString::number(server.port());
    f.WaitTime = "10";
    QList<SiteNode> nodes = DefaultSiteTree();
    nodes << SiteNode{"latin site", "latin site", "Computer", kImageSite, 0, f.ToTag()};
    ASSERT_TRUE(WriteSiteFile(SiteFilePath(), nodes));

    FTPSettings settings;
    settings.FTPTempDir = base + "/tmp/";
    {
        fFTPSites dlg(settings);
        ASSERT_TRUE(biv::test::showAndWait(&dlg));
        auto* tree = dlg.findChild<QTreeWidget*>("TV1");
        auto* sets = dlg.findChild<QComboBox*>("cmbCharset");
        ASSERT_TRUE(sets);
        EXPECT_FALSE(sets->isEnabled()); // the root folder is selected
        tree->expandAll();
        clickItem(tree, itemNamed(tree, "latin site"));
        ASSERT_TRUE(sets->isEnabled());
        EXPECT_EQ(sets->currentText(), "UTF-8");
        sets->setFocus();
        QTest::keyClick(sets, Qt::Key_Down);
        ASSERT_EQ(sets->currentText(), "ISO-8859-1");
        clickButton(&dlg, "cmdSave");
        // An SFTP site has no set to choose.
        clickButton(&dlg, "cmdNewSite");
        EXPECT_TRUE(sets->isEnabled());
        EXPECT_EQ(sets->currentText(), "UTF-8");
        auto* protocol = dlg.findChild<QComboBox*>("cmbProtocol");
        protocol->setFocus();
        QTest::keyClick(protocol, Qt::Key_End);
        ASSERT_EQ(protocol->currentText(), "SFTP (SSH)");
        EXPECT_FALSE(sets->isEnabled());
        clickButton(&dlg, "cmdCancel");
    }
    SiteFields stored;
    for (const SiteNode& n : ReadSiteFile(SiteFilePath()))
        if (n.Text == "latin site")
            stored = SiteFields::FromTag(n.Tag);
    EXPECT_EQ(stored.Charset, "ISO-8859-1");
    EXPECT_EQ(stored.Server, "127.0.0.1");

    // Opened again by the window: the choice is there, and the session reads the names in it.
    FtpModals modals;
    modals.then([](QWidget* d) {
        auto* tree = d->findChild<QTreeWidget*>("TV1");
        ASSERT_TRUE(tree);
        tree->expandAll();
        clickItem(tree, itemNamed(tree, "latin site"));
        EXPECT_EQ(d->findChild<QComboBox*>("cmbCharset")->currentText(), "ISO-8859-1");
        clickButton(d, "cmdConnect");
    });
    fFTPMain window(settings);
    ASSERT_TRUE(biv::test::showAndWait(&window));
    ASSERT_TRUE(waitUntil([&] { return window.Session()->LoggedOn() && !window.IsBusy(); }, 15000))
        << window.Session()->LogText().toStdString() << modals.seen.join('\n').toStdString();
    EXPECT_EQ(settings.FTPCharset, "ISO-8859-1");
    EXPECT_EQ(window.Session()->Charset(), "ISO-8859-1");
    EXPECT_EQ(listNames(window.findChild<QTreeWidget*>("LV1")), QStringList{QString::fromUtf8("café.txt")});
}

TEST(FtpProgress, ShowsPercentSizeSpeedAndAsksBeforeCancel) {
    const QList<QPair<double, QString>> durations{
        {3725, "01:02:05"}, {0, "00:00:00"}, {2.5, "00:00:02"}, {59.5, "00:01:00"}, {3599.6, "01:00:00"}};
    for (const auto& [secs, text] : durations)
        EXPECT_EQ(fFTPProgress::FormatDuration(secs), text) << secs;

    fFTPProgress w;
    w.SetCaption("Uploading...");
    EXPECT_EQ(w.windowTitle(), "Uploading...");
    EXPECT_EQ(w.findChild<QLabel*>("lblFrom")->text(), "Please wait a second. Estimating time.");
    w.UpdateFigures(); // no maximum yet: nothing changes
    EXPECT_EQ(w.windowTitle(), "Uploading...");
    w.SetPrg1(5 * 1024, 2000 * 1024);
    w.SetPrg2(42, 100);
    w.SetPrg2(-1, 0); // leaves both as they were
    w.UpdateFigures();
    EXPECT_EQ(w.windowTitle(), "42 % Uploading...");
    EXPECT_EQ(w.findChild<QLabel*>("lblSize")->text(), "5/2,000 KBytes");
    EXPECT_TRUE(w.findChild<QLabel*>("lblSpeed")->text().contains(" KBytes/second  00:00:"));
    // The whole speed line is shown, however long its figures grow.
    auto* speed = w.findChild<QLabel*>("lblSpeed");
    for (double done : {42.0 * 1024, 3e9, 9e14}) {
        w.SetPrg2(done, 1e15);
        w.UpdateFigures();
        biv::test::pump(50);
        EXPECT_GE(speed->width(), speed->sizeHint().width()) << speed->text().toStdString();
        EXPECT_TRUE(w.rect().contains(speed->geometry())) << speed->text().toStdString();
    }

    FtpModals modals;
    int requests = 0;
    QObject::connect(&w, &fFTPProgress::cancelRequested, [&] { ++requests; });
    modals.answer("&No").answer("&Yes");
    auto* cancel = w.findChild<QPushButton*>("cmdCancel");
    QTest::mouseClick(cancel, Qt::LeftButton);
    EXPECT_FALSE(w.Canceled());
    QTest::mouseClick(cancel, Qt::LeftButton);
    EXPECT_TRUE(w.Canceled());
    EXPECT_EQ(requests, 1);
    EXPECT_EQ(modals.seen.value(0), "Bivantrol|Stop FTP uploading/downloading commands ?");
    // A new batch starts uncancelled.
    w.SetCaption("Downloading...");
    EXPECT_FALSE(w.Canceled());
    w.Finish();
    EXPECT_FALSE(w.Busy());
}

// The FTP menu mirrors the current folder into a chosen folder and back (only what is
// missing or newer), as jobs with the progress window, and sets the server's character set.
TEST_F(FtpWindow, MirrorBothWaysAndCharacterSetFromTheMenu) {
    ASSERT_TRUE(connectQuick("/pub"));
    QDir().mkpath(m_local + "/m");
    m_modals.then(chooseFiles({m_local + "/m"}));
    menu("mnuMirror")->trigger();
    ASSERT_TRUE(m_modals.done());
    EXPECT_EQ(contents(m_local + "/m/data.bin"), contents(m_root + "/pub/data.bin"));
    EXPECT_EQ(contents(m_local + "/m/docs/deep/note.txt"), "deep note\n");
    EXPECT_EQ(qobject_cast<cFTPRemoteSession*>(m_window->Session())->Ftp()->LastMirrorPlan().copies, 4);

    biv::test::writeFile(m_local + "/m/mine.txt", "mine\n");
    m_modals.then(chooseFiles({m_local + "/m"}));
    menu("mnuReverseMirror")->trigger();
    ASSERT_TRUE(m_modals.done());
    EXPECT_EQ(qobject_cast<cFTPRemoteSession*>(m_window->Session())->Ftp()->LastMirrorPlan().copies, 1);
    EXPECT_EQ(contents(m_root + "/pub/mine.txt"), "mine\n");
    EXPECT_TRUE(waitUntil([&] { return itemNamed(m_list, "mine.txt") != nullptr; }, 5000));
    EXPECT_TRUE(m_list->isEnabled());

    QMenu* sets = m_window->findChild<QMenu*>("mnuCharset");
    ASSERT_TRUE(sets);
    QAction* latin1 = nullptr;
    for (QAction* a : sets->actions())
        if (a->text() == "ISO-8859-1")
            latin1 = a;
    ASSERT_TRUE(latin1);
    latin1->trigger();
    EXPECT_EQ(m_window->Session()->Charset(), "ISO-8859-1");
    EXPECT_EQ(m_settings.FTPCharset, "ISO-8859-1");
    EXPECT_TRUE(waitUntil([&] { return itemNamed(m_list, "mine.txt") != nullptr; }, 5000));
}
