// Where locations go, and the name lists and names the panel exchanges.
#include "PanelLocation.h"
#include "platform/Namespace.h"
#include "testsupport/TestHome.h"

#include <QDir>
#include <gtest/gtest.h>

using namespace biv::test;
using panelloc::Route;

QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}
QT_END_NAMESPACE

TEST(PanelLocation, EveryKindOfLocationHasItsRoute) {
    const QString dir = TestHome::current()->work() + "/";
    QDir().mkpath(dir + "docs/inner");
    writeFile(dir + "page.html", "<html></html>");
    writeFile(dir + "notes.txt", "x");
    writeFile(dir + "pack.lha", "x");
    writeFile(dir + "PACK.ZIP", "x");
    writeFile(dir + "site.url", "[InternetShortcut]\r\nURL=http://example.org/a\r\n");
    writeFile(dir + "link.desktop", "[Desktop Entry]\nType=Link\nName=L\nURL=https://example.org/b\n");
    writeFile(dir + "app.desktop", "[Desktop Entry]\nType=Application\nName=A\nExec=true\n");
    writeFile(dir + "empty.url", "[InternetShortcut]\r\n");

    struct Case {
        QString text;
        Route route;
        QString target;
    } cases[] = {
        {"", Route::NotHandled, ""},
        {"about:blank", Route::NotHandled, ""},
        {"ABOUT:home", Route::NotHandled, ""},
        {dir + "docs", Route::Folder, dir + "docs/"},
        {"docs/inner", Route::Folder, dir + "docs/inner/"}, // relative to the panel's folder
        {"file://" + dir + "docs/", Route::Folder, dir + "docs/"},
        {dir + "page.html", Route::Page, dir + "page.html"},
        {dir + "notes.txt", Route::OpenFile, dir + "notes.txt"},
        {dir + "pack.lha", Route::Archive, dir + "pack.lha"},
        {dir + "PACK.ZIP", Route::Archive, dir + "PACK.ZIP"},
        {dir + "site.url", Route::Shortcut, "http://example.org/a"},
        {dir + "link.desktop", Route::Shortcut, "https://example.org/b"},
        {dir + "app.desktop", Route::OpenFile, dir + "app.desktop"},
        {dir + "empty.url", Route::OpenFile, dir + "empty.url"},
        {"\\\\server", Route::NetworkPlace, "\\\\server"},
        {"\\\\server\\share\\x", Route::Unavailable, "\\\\server\\share\\x"},
        {"C:\\Nothing\\Here", Route::Unavailable, "C:\\Nothing\\Here"},
        {dir + "missing/file.txt", Route::Unavailable, dir + "missing/file.txt"},
        {"ftp://host/pub", Route::Ftp, "ftp://host/pub"},
        {"sftp://user@host:2222/dir", Route::Ftp, "sftp://user@host:2222/dir"},
        {"ssh://host/", Route::Ftp, "ssh://host/"},
        {"ftp.example.org", Route::Ftp, "ftp.example.org"},
        {"http://example.org/", Route::Page, "http://example.org/"},
        {"https://example.org/", Route::Page, "https://example.org/"},
        {"docs/missing.txt", Route::NotHandled, ""}, // its folder exists: nothing
        {"www.example.org", Route::Page, "http://www.example.org"},
        {"gopher://example.org", Route::Page, "gopher://example.org"},
        {"intranet", Route::Ask, "intranet"},
        {"computer:///", Route::Place, "computer:///"},
    };
    for (const Case& c : cases) {
        const panelloc::Location l = panelloc::classify(c.text, dir);
        EXPECT_EQ(int(l.route), int(c.route)) << c.text.toStdString();
        EXPECT_EQ(l.text, c.text);
        if (c.route != Route::NotHandled) {
            EXPECT_EQ(l.target, c.target) << c.text.toStdString();
        }
    }
}

TEST(PanelLocation, NameListsAndImpossibleNames) {
    EXPECT_EQ(panelloc::joinNameList({"a.txt", "b c.txt"}), "a.txt\r\nb c.txt\r\n");
    EXPECT_EQ(panelloc::joinNameList({}), "");
    EXPECT_EQ(panelloc::splitNameList("a.txt\r\n\r\nb.txt\r\n"), (QStringList{"a.txt", "b.txt"}));

    for (const char* bad : {"a\\b", "a/b", "c:d", "what?", "it's", "<x>", ".", ".."})
        EXPECT_TRUE(panelloc::isImpossibleName(bad)) << bad;
    for (const char* good : {"report 2024.txt", ".hidden", "a..b", "naïve"})
        EXPECT_FALSE(panelloc::isImpossibleName(QString::fromUtf8(good))) << good;
}

// Where a text fits several kinds, the one tested first decides: the table of kinds in
// its order, each case built to fit a later kind too.
TEST(PanelLocation, TheFirstKindInOrderDecides) {
    const QString dir = TestHome::current()->work() + "/";
    QDir().mkpath(dir + "about:blank");     // a folder named like the empty page
    QDir().mkpath(dir + "www.example.org"); // a folder named like a web host
    QDir().mkpath(dir + "ftp.example.org/x.zip");
    QDir().mkpath(dir + "page.html");  // a folder with a page's name
    writeFile(dir + "ftp.notes", "x"); // a file named like an FTP host
    writeFile(dir + "www.readme.htm", "<html></html>");

    struct Case {
        QString text;
        Route route;
        QString target;
    } cases[] = {
        {"about:blank", Route::NotHandled, ""},                                   // before the folder
        {"www.example.org", Route::Folder, dir + "www.example.org/"},             // before www.
        {"page.html", Route::Folder, dir + "page.html/"},                         // before the page
        {"ftp.example.org/x.zip", Route::Folder, dir + "ftp.example.org/x.zip/"}, // before the archive
        {"ftp.notes", Route::OpenFile, dir + "ftp.notes"},                        // before ftp.
        {"www.readme.htm", Route::Page, dir + "www.readme.htm"},                  // the file before www.
        {"www.example.org/gone", Route::NotHandled, ""},                     // its folder exists: before www.
        {"ftp.example.org/gone", Route::Ftp, "ftp.example.org/gone"},        // FTP before its folder
        {"ftp://www.example.org/", Route::Ftp, "ftp://www.example.org/"},    // FTP before www.
        {"http://ftp.example.org/", Route::Page, "http://ftp.example.org/"}, // web before ftp.
    };
    for (const Case& c : cases) {
        const cPanelLocation l = panelloc::classify(c.text, dir);
        EXPECT_EQ(int(l.route), int(c.route)) << c.text.toStdString();
        if (c.route != Route::NotHandled) {
            EXPECT_EQ(l.target, c.target) << c.text.toStdString();
        }
    }
}

// A folder is classified with its item-ID list, which leads back to the same folder; the
// value keeps names with line breaks and other odd characters whole.
TEST(PanelLocation, AFolderKeepsItsListAndItsName) {
    const QString dir = TestHome::current()->work() + "/";
    const QString odd = dir + "two\nlines \t& \"q\"/";
    QDir().mkpath(odd);
    const cPanelLocation l = panelloc::classify(odd, {});
    ASSERT_EQ(l.route, Route::Folder);
    EXPECT_EQ(l.target, odd);
    ASSERT_FALSE(l.pidl.isNull());
    EXPECT_EQ(biv::Namespace::pathOf(l.pidl) + "/", odd);
    EXPECT_EQ(l.shortName(), "two\nlines \t& \"q\"");
    const cPanelLocation back = cPanelLocation::ofItems(l.pidl);
    EXPECT_EQ(back.route, Route::Folder);
    EXPECT_TRUE(back.sameAs(l));
    EXPECT_EQ(cPanelLocation::ofItems(biv::Namespace::parse("computer:///")).route, Route::Place);
    EXPECT_TRUE(cPanelLocation::page("https://example.org/x").isWebPage());
    EXPECT_FALSE(cPanelLocation::page(dir + "a.html").isWebPage());
    EXPECT_EQ(cPanelLocation::page("https://example.org/x").shortName(), "example.org");
}
