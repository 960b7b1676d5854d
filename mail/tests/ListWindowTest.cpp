// The message list window over what a check against a private dovecot found:
// columns, sorting by kind, read marks, viewing, deleting on the server.
#include "DovecotServer.h"
#include "ModalScript.h"
#include "encode/mmEncrypt.h"
#include "fListMail.h"
#include "mBivMailMain.h"
#include "testsupport/TestHome.h"
#include "testsupport/WidgetDriver.h"

#include <QContextMenuEvent>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTreeWidget>
#include <gtest/gtest.h>

namespace {

using biv::test::TestHome;
using biv::test::waitUntil;

// Builds a CRLF message whose body is 50-byte lines (48 x plus CRLF), added until at least
// bodyBytes. 100, 900 and 10000 come out exactly as 2, 18 and 200 lines. The subject also serves
// as the Message-ID.
QByteArray message(const QString& subject, const QString& date, int bodyBytes) {
    QByteArray body;
    while (body.size() < bodyBytes)
        body += QByteArray(48, 'x') + "\r\n";
    return "From: \"Sender\" <sender@example.com>\r\nTo: user@example.com\r\nSubject: " + subject.toUtf8() +
           "\r\nMessage-ID: <" + subject.toUtf8() + "@test>\r\nDate: " + date.toUtf8() + "\r\n\r\n" + body;
}

class ListWindow : public ::testing::Test {
protected:
    // Each test starts with three messages in MailList, fetched whole by a real check against the
    // server.
    void SetUp() override {
        // The fixed locale makes the date column's text predictable.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); // dates as M/d/yy
        server.addUser("alice", "secret");
        // Text order of dates and sizes differs from their order as dates and numbers.
        server.putMessage("alice", message("a", "Sun, 9 Nov 2025 08:00:00 +0000", 100));
        server.putMessage("alice", message("b", "Tue, 10 Feb 2026 09:15:00 +0000", 900));
        server.putMessage("alice", message("<b>c</b>", "Sun, 3 Mar 2024 10:30:00 +0000", 10000));
        ASSERT_TRUE(server.start()) << server.error().toStdString();
        cPop3Account a;
        a.Name = "alice";
        a.Server = "127.0.0.1";
        a.User = "alice";
        a.Password = ScramblePassword("secret");
        a.SavePassword = true;
        // Connects without TLS, on the plain port.
        a.Port = server.plainPort();
        mBivMailMain::MailList().Clear();
        mBivMailMain::Pop3Accounts() = {a};
        mBivMailMain::Settings() = MailSettings();
        mBivMailMain::Settings().HeadOnly = false;
        mBivMailMain::Settings().Pop3WaitTime = 10;
        // Nothing is answered, so script.seen must stay empty, meaning the check shows no message
        // box.
        ModalScript none(nullptr);
        ASSERT_TRUE(mBivMailMain::RunCheckWindow(nullptr).NewMail);
        ASSERT_TRUE(none.seen.isEmpty()) << none.seen.join("\n").toStdString();
        ASSERT_EQ(mBivMailMain::MailList().Count(), 3);
    }
    QStringList column(int col) const {
        QStringList out;
        for (int i = 0; i < lv->topLevelItemCount(); ++i)
            out << lv->topLevelItem(i)->text(col);
        return out;
    }
    // Reload refills the tree from MailList before the window is shown. lv is looked up after each
    // show.
    void show() {
        w.Reload();
        ASSERT_TRUE(biv::test::showAndWait(&w));
        lv = w.findChild<QTreeWidget*>("LV");
        ASSERT_TRUE(lv);
    }
    QPoint rowCenter(int row) const { return lv->visualItemRect(lv->topLevelItem(row)).center(); }
    // Clicks the middle of one header section, as a user does to sort by that column.
    void clickHeader(int col) {
        QHeaderView* h = lv->header();
        QTest::mouseClick(h->viewport(), Qt::LeftButton, {},
                          QPoint(h->sectionViewportPosition(col) + h->sectionSize(col) / 2, h->height() / 2));
    }
    QString status() const { return w.findChild<QLabel*>("sBar")->text(); }

    DovecotServer server;
    fListMail w;
    QTreeWidget* lv = nullptr;
};

TEST_F(ListWindow, ShowsTheMessagesAndSortsDatesAsDatesAndSizesAsNumbers) {
    show();
    QStringList headers;
    for (int i = 0; i < lv->columnCount(); ++i)
        headers << lv->headerItem()->text(i);
    EXPECT_EQ(headers, (QStringList{"From", "Subject", "Date", "POP3 Server", "To", "Cc", "Bcc", "Size"}));
    EXPECT_EQ(lv->columnWidth(0), 150);
    EXPECT_EQ(lv->columnWidth(1), 200);
    // Newest first, the first row selected; a subject with markup stays text.
    EXPECT_EQ(column(1), (QStringList{"b", "a", "<b>c</b>"}));
    // Dates appear as M/d/yy HH:mm in the locale from SetUp.
    EXPECT_EQ(column(2), (QStringList{"2/10/26 09:15", "11/9/25 08:00", "3/3/24 10:30"}));
    // The display name is shown without its quotes, followed by the address.
    EXPECT_EQ(column(0).value(0), "Sender <sender@example.com>");
    EXPECT_EQ(column(3).value(0), "127.0.0.1");
    EXPECT_EQ(column(4).value(0), "user@example.com");
    EXPECT_TRUE(lv->topLevelItem(0)->isSelected());
    EXPECT_EQ(w.windowTitle(), "3 MAILS (3 NEW MAILS)");
    EXPECT_EQ(status(), "1 emails are selected");
    // ImageRole names the row's icon: "Mail" while new and "MailRead" once read.
    EXPECT_EQ(lv->topLevelItem(0)->data(0, fListMail::ImageRole).toString(), "Mail");

    // The first click sorts ascending, and the second reverses. As text, "11/9/25" would sort
    // before "2/10/26" and give a, b, c; the result c, a, b is date order.
    clickHeader(fListMail::ColDate);
    EXPECT_EQ(column(1), (QStringList{"<b>c</b>", "a", "b"}));
    clickHeader(fListMail::ColDate);
    EXPECT_EQ(column(1), (QStringList{"b", "a", "<b>c</b>"}));
    clickHeader(fListMail::ColSize);
    // Ascending size is a (100 bytes), b (900 bytes), c (10000 bytes).
    EXPECT_EQ(column(1), (QStringList{"a", "b", "<b>c</b>"}));
    clickHeader(fListMail::ColSize);
    EXPECT_EQ(column(1), (QStringList{"<b>c</b>", "b", "a"}));
    clickHeader(fListMail::ColSubject);
    EXPECT_EQ(column(1), (QStringList{"<b>c</b>", "a", "b"}));
}

TEST_F(ListWindow, ReadMarksFromTheKeysAndTheMenu) {
    show();
    lv->setFocus();
    // Ctrl+A selects every row, and Ctrl+R below marks the selected rows read.
    QTest::keyClick(lv, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(status(), "3 emails are selected");
    QTest::keyClick(lv, Qt::Key_R, Qt::ControlModifier);
    EXPECT_EQ(w.windowTitle(), "3 MAILS (0 NEW MAILS)");
    EXPECT_EQ(column(0).size(), 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(lv->topLevelItem(i)->data(0, fListMail::ImageRole).toString(), "MailRead");
    EXPECT_FALSE(mBivMailMain::MailList().HasUnread());

    // A right click on a row that is not selected selects it alone; Set New from the menu.
    QTest::mouseClick(lv->viewport(), Qt::LeftButton, {}, rowCenter(0));
    QStringList menuItems;
    // The context menu runs its own event loop, so a timer inspects it from inside and clicks its
    // second action, Set New. The 100 ms leave time for the menu to appear.
    QTimer::singleShot(100, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu)
            return;
        for (QAction* a : menu->actions())
            menuItems << a->text() + "|" + a->shortcut().toString();
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(menu->actions().value(1)).center());
    });
    // The press and release on row 2, which is not selected, make it the only selection. The
    // context menu event then opens the menu at the same point and returns once the menu is
    // closed.
    QTest::mousePress(lv->viewport(), Qt::RightButton, {}, rowCenter(2));
    QTest::mouseRelease(lv->viewport(), Qt::RightButton, {}, rowCenter(2));
    QContextMenuEvent e(QContextMenuEvent::Mouse, rowCenter(2), lv->viewport()->mapToGlobal(rowCenter(2)));
    QApplication::sendEvent(lv->viewport(), &e);
    EXPECT_EQ(menuItems, (QStringList{"Set Read|Ctrl+R", "Set New|Ctrl+N", "Select &All|Ctrl+A",
                                      "&Invert Selection|Ctrl+I"}));
    EXPECT_EQ(status(), "1 emails are selected");
    EXPECT_TRUE(lv->topLevelItem(2)->isSelected());
    EXPECT_EQ(lv->topLevelItem(2)->data(0, fListMail::ImageRole).toString(), "Mail");
    EXPECT_EQ(lv->topLevelItem(0)->data(0, fListMail::ImageRole).toString(), "MailRead");
    EXPECT_EQ(w.windowTitle(), "3 MAILS (1 NEW MAILS)");

    QTest::keyClick(lv, Qt::Key_I, Qt::ControlModifier);
    EXPECT_EQ(status(), "2 emails are selected");
    QTest::keyClick(lv, Qt::Key_N, Qt::ControlModifier);
    EXPECT_EQ(w.windowTitle(), "3 MAILS (3 NEW MAILS)");
}

TEST_F(ListWindow, TheMailProgramStartsAndDeleteRemovesTheMessagesFromTheServer) {
    const QString bin = TestHome::current()->work() + "/bin";
    const QString started = TestHome::current()->work() + "/client-started";
    // The mail program is a script that only creates a file, so the test can see that it ran.
    ASSERT_TRUE(biv::test::writeFile(bin + "/mailer", "#!/bin/sh\ntouch '" + started.toUtf8() + "'\n"));
    QFile::setPermissions(bin + "/mailer", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    show();
    // Without a mail program the button is off. The second show reloads the window after the path
    // is set.
    EXPECT_FALSE(w.findChild<QPushButton*>("cmdEmailClient")->isEnabled()) << "no mail program";
    mBivMailMain::Settings().MailClientPath = bin + "/mailer";
    show();
    QTest::mouseClick(w.findChild<QPushButton*>("cmdEmailClient"), Qt::LeftButton);
    EXPECT_TRUE(waitUntil([&] { return QFile::exists(started); }));
    QTest::mouseClick(lv->viewport(), Qt::LeftButton, {}, rowCenter(1)); // "a"
    // Marks "a" read directly in MailList and reloads. This is why the questions show 2 new and
    // the title after the delete still says 2 NEW.
    mBivMailMain::MailList().Find(lv->topLevelItem(1)->data(0, fListMail::KeyRole).toString())->Read = true;
    w.Reload();
    QTest::mouseClick(lv->viewport(), Qt::LeftButton, {}, rowCenter(1));

    // Delete asks first; No keeps everything, Yes deletes on the server and checks again.
    ModalScript script(&w);
    script.answer("&No");
    script.answer("&Yes");
    QTest::mouseClick(w.findChild<QPushButton*>("cmdDelete"), Qt::LeftButton);
    EXPECT_EQ(server.messages("alice").size(), 3);
    EXPECT_FALSE(mBivMailMain::MailList().At(0)->Delete);
    QTest::mouseClick(w.findChild<QPushButton*>("cmdDelete"), Qt::LeftButton);
    EXPECT_TRUE(script.done());
    // Both questions carry the window title and the number of selected messages.
    EXPECT_EQ(script.seen, (QStringList{"3 MAILS (2 NEW MAILS)|Delete 1 emails?",
                                        "3 MAILS (2 NEW MAILS)|Delete 1 emails?"}));
    // Yes deleted "a" on the server, and the following check left b and c.
    EXPECT_EQ(server.messages("alice").size(), 2);
    EXPECT_EQ(column(1), (QStringList{"b", "<b>c</b>"}));
    EXPECT_EQ(w.windowTitle(), "2 MAILS (2 NEW MAILS)");

    // Closing drops the marks not carried out, and the viewed file.
    mBivMailMain::MailList().At(0)->Delete = true;
    QTest::mouseClick(w.findChild<QPushButton*>("cmdClose"), Qt::LeftButton);
    EXPECT_FALSE(w.isVisible());
    EXPECT_FALSE(mBivMailMain::MailList().At(0)->Delete);
    EXPECT_EQ(lv->topLevelItemCount(), 0);
    EXPECT_FALSE(QFile::exists(mBivMailMain::ViewFile()));
}

// Viewing: the message exactly as the server sent it, in the chosen mail program or else the
// desktop's, and marked read only when something showed it. The desktop's opener, its
// answer to "which program opens mail" and the mail program are stand-ins that leave a trace
// (each copy appears whole, so that the test never reads it half-written).
class ListWindowView : public ::testing::Test {
protected:
    // 8-bit Latin-1 text under a header that says so, and a line that travels dot-stuffed.
    static QByteArray latin1Message() {
        // Header and body carry raw 8-bit bytes, and the line starting with a dot is dot-stuffed
        // on the wire. Comparing a viewed copy with this exact text checks both.
        return "From: Jos\xe9 <jose@example.com>\r\n"
               "To: user@example.com\r\n"
               "Subject: caf\xe9\r\n"
               "Message-ID: <latin1@test>\r\n"
               "Date: Tue, 10 Feb 2026 09:15:00 +0000\r\n"
               "MIME-Version: 1.0\r\n"
               "Content-Type: text/plain; charset=ISO-8859-1\r\n"
               "Content-Transfer-Encoding: 8bit\r\n"
               "\r\n"
               "Cr\xe8me br\xfbl\xe9"
               "e, \xe0 la fran\xe7"
               "aise.\r\n"
               ".A line that begins with a dot\r\n"
               "Fin.\r\n";
    }
    // Puts scripts named xdg-open, xdg-mime and mailer ahead of the system's programs on PATH.
    // Each leaves its trace in the work folder.
    void SetUp() override {
        bin = TestHome::current()->work() + "/bin";
        auto stub = [&](const QString& name, const QByteArray& script) {
            ASSERT_TRUE(biv::test::writeFile(bin + "/" + name, "#!/bin/sh\n" + script));
            QFile::setPermissions(bin + "/" + name, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        };
        const QByteArray work = TestHome::current()->work().toUtf8();
        // Copies to a part file and then renames it, so desktop.eml only ever appears whole.
        stub("xdg-open", "cp \"$1\" '" + work + "/desktop.part' && mv '" + work + "/desktop.part' '" + work +
                             "/desktop.eml'\n");
        // The desktop's program for a type: what the file "handler" says (nothing when absent).
        stub("xdg-mime", "cat '" + work + "/handler' 2>/dev/null\n");
        stub("mailer", "cp \"$1\" '" + work + "/client.part' && mv '" + work + "/client.part' '" + work +
                           "/client.eml'\n");
        // Prepending bin means these scripts are found before any installed program of the same
        // name.
        qputenv("PATH", (bin + ":").toUtf8() + qgetenv("PATH"));

        server.addUser("alice", "secret");
        server.putMessage("alice", latin1Message());
        ASSERT_TRUE(server.start()) << server.error().toStdString();
        cPop3Account a;
        a.Name = "alice";
        a.Server = "127.0.0.1";
        a.User = "alice";
        a.Password = ScramblePassword("secret");
        a.SavePassword = true;
        a.Port = server.plainPort();
        mBivMailMain::MailList().Clear();
        mBivMailMain::Pop3Accounts() = {a};
        mBivMailMain::Settings() = MailSettings();
        // Unlike ListWindow, SetUp runs no check. Each test chooses a head-only or whole fetch
        // through check.
        mBivMailMain::Settings().Pop3WaitTime = 10;
    }
    // Runs a check with the given HeadOnly. It requires that no box appears and that exactly one
    // message is listed.
    void check(bool headOnly) {
        mBivMailMain::Settings().HeadOnly = headOnly;
        ModalScript none(nullptr);
        mBivMailMain::RunCheckWindow(nullptr);
        ASSERT_TRUE(none.seen.isEmpty()) << none.seen.join("\n").toStdString();
        ASSERT_EQ(mBivMailMain::MailList().Count(), 1);
    }
    void show() {
        w.Reload();
        ASSERT_TRUE(biv::test::showAndWait(&w));
        lv = w.findChild<QTreeWidget*>("LV");
        view = w.findChild<QPushButton*>("cmdView");
        ASSERT_TRUE(lv && view);
    }
    QString icon() const { return lv->topLevelItem(0)->data(0, fListMail::ImageRole).toString(); }
    // Returns the path of a trace file in the work folder.
    QString shown(const char* name) const { return TestHome::current()->work() + "/" + name; }

    QString bin;
    DovecotServer server;
    fListMail w;
    QTreeWidget* lv = nullptr;
    QPushButton* view = nullptr;
};

// The handler file makes xdg-mime name a program, and no MailClientPath is set, so viewing goes
// through xdg-open.
TEST_F(ListWindowView, TheDesktopShowsTheMessageExactlyAsTheServerSentIt) {
    ASSERT_TRUE(biv::test::writeFile(shown("handler"), "mailreader.desktop\n"));
    check(false);
    show();
    ASSERT_TRUE(view->isEnabled()) << "the body is there; no mail program is needed to see it";
    QTest::mouseClick(view, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return QFile::exists(shown("desktop.eml")); }));
    // The copy is byte for byte the message as stored, including the 8-bit bytes and the dotted
    // line.
    EXPECT_EQ(biv::test::readFile(shown("desktop.eml")), latin1Message());
    EXPECT_EQ(icon(), "MailRead");
    EXPECT_EQ(w.windowTitle(), "1 MAILS (0 NEW MAILS)");
    // The viewed file must not be readable by group or others.
    EXPECT_EQ(QFileInfo(mBivMailMain::ViewFile()).permissions() & (QFile::ReadGroup | QFile::ReadOther),
              QFile::Permissions());
}

TEST_F(ListWindowView, TheChosenMailProgramShowsIt) {
    ASSERT_TRUE(biv::test::writeFile(shown("handler"), "mailreader.desktop\n"));
    check(false);
    mBivMailMain::Settings().MailClientPath = bin + "/mailer";
    show();
    ASSERT_TRUE(view->isEnabled());
    QTest::mouseClick(view, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return QFile::exists(shown("client.eml")); }));
    EXPECT_EQ(biv::test::readFile(shown("client.eml")), latin1Message());
    // Waits 300 ms so that a wrongly started xdg-open would have time to leave desktop.eml before
    // the check below.
    biv::test::pump(300);
    EXPECT_FALSE(QFile::exists(shown("desktop.eml"))) << "the desktop's program was used instead";
    EXPECT_EQ(icon(), "MailRead");
}

// Without a handler file xdg-mime prints nothing, and no mail program is set, so viewing can only
// show a box. The box is answered with OK.
TEST_F(ListWindowView, WhenNothingCanShowItItSaysSoAndTheMessageStaysNew) {
    check(false);
    show();
    ASSERT_TRUE(view->isEnabled());
    ModalScript script(&w);
    script.answer("OK");
    QTest::mouseClick(view, Qt::LeftButton);
    EXPECT_TRUE(waitUntil([&] { return script.done(); }));
    ASSERT_EQ(script.seen.size(), 1);
    EXPECT_TRUE(script.seen[0].contains("No program can show the message")) << script.seen[0].toStdString();
    EXPECT_EQ(icon(), "Mail");
    EXPECT_FALSE(mBivMailMain::MailList().At(0)->Read);
    EXPECT_EQ(w.windowTitle(), "1 MAILS (1 NEW MAILS)");
}

TEST_F(ListWindowView, OnlyAWholeMessageCanBeViewedAndALaterCheckFetchesTheRest) {
    ASSERT_TRUE(biv::test::writeFile(shown("handler"), "mailreader.desktop\n"));
    // A head-only check fetches only the header and one line. View stays off even though a mail
    // program is set.
    check(true);
    mBivMailMain::Settings().MailClientPath = bin + "/mailer";
    // HeadOnly is off before show, so the disabled View button follows from the partial message
    // and not from the setting.
    mBivMailMain::Settings().HeadOnly = false;
    show();
    EXPECT_FALSE(view->isEnabled()) << "only the header and one line are there";
    // The read mark is set before the whole message is fetched, to check that the later check
    // keeps it.
    mBivMailMain::MailList().At(0)->Read = true;
    check(false);
    show();
    ASSERT_TRUE(view->isEnabled());
    EXPECT_EQ(icon(), "MailRead") << "the message fetched whole keeps its marks";
    QTest::mouseClick(view, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return QFile::exists(shown("client.eml")); }));
    EXPECT_EQ(biv::test::readFile(shown("client.eml")), latin1Message());
}

} // namespace
