// The web view: local HTML and text files, web pages, links handed to the panel.
#include "WebView.h"
#include "testsupport/TestHome.h"
#include "testsupport/WidgetDriver.h"

#include <QDir>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTextBrowser>
#include <QTextCursor>
#include <QTextDocument>
#include <gtest/gtest.h>
#include <memory>
#include <optional>

#ifdef BIVANTROL_WEBENGINE
#include <QWebEnginePage>
#include <QWebEngineView>
#endif

using namespace biv::test;

namespace {

// The title carries escaped markup, so a view that shows titles as plain text gives back the
// ampersand and the tags literally; the ids f and o let the web engine test click each link by
// script.
const QByteArray kPage = "<html><head><title>Tom &amp; &lt;b&gt;Jerry&lt;/b&gt;</title></head><body>"
                         "<p><a id='f' href='sub/'>FolderLink</a></p>"
                         "<p><a id='o' href='other.html'>OtherLink</a></p></body></html>";

// Writes a small site into the test's work folder: an index with one link to a folder and one to a
// page, that page, and a text file whose markup must stay text.
struct Pages {
    QString dir = TestHome::current()->work() + "/site/";
    Pages() {
        QDir().mkpath(dir + "sub");
        writeFile(dir + "index.html", kPage);
        writeFile(dir + "other.html",
                  "<html><head><title>Other page</title></head><body>other</body></html>");
        writeFile(dir + "notes.txt", "<b>not bold</b>\nsecond line\n");
    }
    // Pages are addressed as file URLs, the same form the tests compare with view.url() and with
    // what linkRequested carries.
    QUrl url(const QString& name) const { return QUrl::fromLocalFile(dir + name); }
};

// Waits up to 30 s for loadFinished and, when ok is given, stores the flag of the last emission;
// false means no finish came at all, not a failed load.
bool loadAndWait(cWebView& view, const QUrl& url, bool* ok = nullptr) {
    QSignalSpy finished(&view, &cWebView::loadFinished);
    view.load(url);
    if (!waitUntil([&] { return finished.count() > 0; }, 30000))
        return false;
    if (ok)
        *ok = finished.last().at(0).toBool();
    return true;
}

// Clicks the link whose text is given in the text browser.
void clickLink(cWebView& view, const QString& text) {
    auto* browser = view.findChild<QTextBrowser*>();
    ASSERT_NE(browser, nullptr);
    // find selects the first match of the text; clicking the middle of that selection rather than
    // its edge keeps the click within the link.
    const QTextCursor c = browser->document()->find(text);
    ASSERT_FALSE(c.isNull());
    QTextCursor mid(browser->document());
    mid.setPosition((c.selectionStart() + c.selectionEnd()) / 2);
    QTest::mouseClick(browser->viewport(), Qt::LeftButton, {}, browser->cursorRect(mid).center());
}

// Answers every request with one fixed HTTP response.
class OnePageServer : public QTcpServer {
public:
    // Listens on a free local port; a test checks isListening and builds its URL from serverPort.
    explicit OnePageServer(QByteArray response) : m_response(std::move(response)) {
        connect(this, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* s = nextPendingConnection()) {
                connect(s, &QTcpSocket::readyRead, s, [this, s] {
                    // Replies only once the header's closing blank line is in the bytes read, so
                    // the client has finished its request.
                    if (!s->readAll().contains("\r\n\r\n"))
                        return;
                    s->write(m_response);
                    // Closing after the body marks its end, as HTTP/1.0 without a length allows;
                    // the disconnected signal then deletes the socket.
                    s->disconnectFromHost();
                });
                connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
            }
        });
        listen(QHostAddress::LocalHost);
    }

private:
    QByteArray m_response;
};

} // namespace

TEST(PanelWeb, TextBrowserShowsLocalFilesAsTheyAre) {
    Pages pages;
    // TextEngine asks for the text browser even in a build that has the web engine.
    cWebView view(nullptr, cWebView::TextEngine);
    view.resize(600, 400);
    ASSERT_TRUE(showAndWait(&view));
    EXPECT_FALSE(view.usesWebEngine());

    bool ok = false;
    ASSERT_TRUE(loadAndWait(view, pages.url("index.html"), &ok));
    EXPECT_TRUE(ok);
    EXPECT_EQ(view.title(), "Tom & <b>Jerry</b>"); // plain text, never markup
    EXPECT_TRUE(view.plainText().contains("FolderLink"));

    ASSERT_TRUE(loadAndWait(view, QUrl::fromLocalFile(pages.dir + "notes.txt"), &ok));
    EXPECT_TRUE(ok);
    EXPECT_EQ(view.plainText(), "<b>not bold</b>\nsecond line\n");
    EXPECT_EQ(view.title(), "notes.txt");

    // A missing file still ends its load, with ok false.
    ASSERT_TRUE(loadAndWait(view, pages.url("missing.html"), &ok));
    EXPECT_FALSE(ok);
}

TEST(PanelWeb, TextBrowserFollowsPagesAndHandsOtherLinksOn) {
    Pages pages;
    cWebView view(nullptr, cWebView::TextEngine);
    view.resize(600, 400);
    ASSERT_TRUE(showAndWait(&view));
    ASSERT_TRUE(loadAndWait(view, pages.url("index.html")));
    QSignalSpy handed(&view, &cWebView::linkRequested);

    // A link to a folder is handed on through linkRequested while the view stays where it was; a
    // link to a page is followed in the view and not handed on.
    clickLink(view, "FolderLink");
    ASSERT_EQ(handed.count(), 1);
    EXPECT_EQ(handed.last().at(0).toUrl(), pages.url("sub/"));
    EXPECT_EQ(view.url(), pages.url("index.html"));

    clickLink(view, "OtherLink");
    EXPECT_TRUE(waitUntil([&] { return view.title() == "Other page"; }));
    EXPECT_EQ(view.url(), pages.url("other.html"));
    EXPECT_EQ(handed.count(), 1);
}

TEST(PanelWeb, TextBrowserFetchesWebPages) {
    OnePageServer server(
        "HTTP/1.0 200 OK\r\nContent-Type: text/html; charset=utf-8\r\n\r\n"
        "<html><head><title>Served &lt;here&gt;</title></head><body>caf\xc3\xa9</body></html>");
    ASSERT_TRUE(server.isListening());
    cWebView view(nullptr, cWebView::TextEngine);
    const QUrl url(QString("http://127.0.0.1:%1/page").arg(server.serverPort()));
    bool ok = false;
    ASSERT_TRUE(loadAndWait(view, url, &ok));
    EXPECT_TRUE(ok);
    EXPECT_EQ(view.title(), "Served <here>");
    // The body's UTF-8 bytes come back as the same text, so the charset named in the header is
    // honoured.
    EXPECT_EQ(view.plainText().trimmed(), QString::fromUtf8("caf\xc3\xa9"));
    EXPECT_EQ(view.url(), url);

    // A second server answers 404 with a body; the view must still report the load as failed.
    OnePageServer missing("HTTP/1.0 404 Not Found\r\nContent-Type: text/html\r\n\r\nnope");
    ASSERT_TRUE(loadAndWait(view, QUrl(QString("http://127.0.0.1:%1/").arg(missing.serverPort())), &ok));
    EXPECT_FALSE(ok);
}

#ifdef BIVANTROL_WEBENGINE
TEST(PanelWeb, WebEngineShowsPagesAndHandsFolderLinksOn) {
    Pages pages;
    cWebView view;
    view.resize(600, 400);
    ASSERT_TRUE(showAndWait(&view));
    ASSERT_TRUE(view.usesWebEngine());
    bool ok = false;
    ASSERT_TRUE(loadAndWait(view, pages.url("index.html"), &ok));
    EXPECT_TRUE(ok);
    // The title comes from the page after the load ends, so it is waited for.
    EXPECT_TRUE(waitUntil([&] { return view.title() == "Tom & <b>Jerry</b>"; }));

    QSignalSpy handed(&view, &cWebView::linkRequested);
    auto* web = view.findChild<QWebEngineView*>();
    ASSERT_NE(web, nullptr);
    web->page()->runJavaScript("document.getElementById('f').click()");
    // The engine handles the scripted click asynchronously, so the handed link is waited for
    // rather than checked at once.
    EXPECT_TRUE(waitUntil([&] { return handed.count() == 1; }, 10000));
    EXPECT_EQ(handed.last().at(0).toUrl(), pages.url("sub/"));

    web->page()->runJavaScript("document.getElementById('o').click()");
    EXPECT_TRUE(waitUntil([&] { return view.title() == "Other page"; }, 10000));
    EXPECT_EQ(view.url(), pages.url("other.html"));

    ASSERT_TRUE(loadAndWait(view, pages.url("notes.txt"), &ok));
    EXPECT_TRUE(ok);
    // Just after the load the page may still be empty: ask again until its text is there.
    // (One question at a time, its answer kept where a late one cannot outlive it.)
    auto answer = std::make_shared<std::optional<QString>>(QString());
    EXPECT_TRUE(waitUntil(
        [&] {
            // The optional starts holding an empty string, so the first pass asks; it has no value
            // while a question is out, and holds the text once answered.
            if (answer->has_value() && !(*answer)->isEmpty())
                return true;
            // An answer that came back empty starts a new question; while one is out nothing more
            // is asked.
            if (answer->has_value()) {
                answer->reset();
                web->page()->toPlainText([answer](const QString& t) { *answer = t; });
            }
            return false;
        },
        10000));
    // If the wait timed out with a question still out, the text is empty and the check below fails
    // showing it.
    const QString text = answer->value_or(QString());
    EXPECT_TRUE(text.startsWith("<b>not bold</b>")) << text.toStdString();
}
#endif
