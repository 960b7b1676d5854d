// Where locations go, and the name lists and names the panel exchanges.
#include "PanelLocation.h"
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
        {"ftp.example.org", Route::Ftp, "ftp.example.org"},
        {"http://example.org/", Route::Page, "http://example.org/"},
        {"https://example.org/", Route::Page, "https://example.org/"},
        {"docs/missing.txt", Route::NotHandled, ""}, // its folder exists: nothing
        {"www.example.org", Route::Page, "http://www.example.org"},
        {"gopher://example.org", Route::Page, "gopher://example.org"},
        {"intranet", Route::Ask, "intranet"},
    };
    for (const Case& c : cases) {
        const panelloc::Location l = panelloc::classify(c.text, dir);
        EXPECT_EQ(int(l.route), int(c.route)) << c.text.toStdString();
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
