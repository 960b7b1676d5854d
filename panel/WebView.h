#pragma once
// The panel's web view: web addresses and local HTML or text files. Shown by Qt
// WebEngine, which lives in a module of its own (webengine/) loaded when the first view
// is made, else (no module, or it cannot be loaded) by a plain text browser that shows
// HTML without scripts and fetches pages itself. Links the view should not follow
// itself (folders, archives, other files, other schemes) are handed to the panel
// through linkRequested.
#include <QUrl>
#include <QWidget>
#include <functional>
#include <memory>

class QNetworkAccessManager;
class QPrinter;
class QNetworkReply;
class QTextBrowser;
class IWebEngineView;
class cWebEngineHost;

class cWebView : public QWidget {
    Q_OBJECT
public:
    enum Engine {
        DefaultEngine, // WebEngine when its module loads
        TextEngine,    // the plain text browser
    };
    explicit cWebView(QWidget* parent = nullptr, Engine engine = DefaultEngine);
    ~cWebView() override;

    // Loads the web engine module when it is not loaded yet: true when it is there.
    static bool hasWebEngine();
    bool usesWebEngine() const { return m_engine != nullptr; }

    // True for what the view shows itself: http and https addresses, and existing
    // local files with an HTML or text name.
    static bool isShownHere(const QUrl& url);
    static bool isHtmlName(const QString& name);
    static bool isTextName(const QString& name);

    // Shows a web address or a local file (a path or a file: URL).
    void load(const QUrl& url);
    void stop();
    // bypassCache: read everything again (a hard refresh).
    void reload(bool bypassCache = false);
    bool isBusy() const { return m_busy; }
    QUrl url() const { return m_url; }
    // The document's title, plain text (never markup).
    QString title() const { return m_title; }
    // The text shown, for the text browser (empty with WebEngine).
    QString plainText() const;

    // Prints the page shown; done(ok) follows when the printer has it (the printer must
    // live until then).
    void print(QPrinter* printer, std::function<void(bool)> done);
    // Saves the page shown as one HTML file; false when it cannot be started.
    bool save(const QString& path);

    // Decides whether a link clicked in the page is followed here; the default lets
    // through what isShownHere accepts.
    void setLinkFilter(std::function<bool(const QUrl&)> filter) { m_filter = std::move(filter); }

signals:
    void titleChanged(const QString& title);
    void urlChanged(const QUrl& url);
    void loadStarted();
    void loadProgress(int percent);
    void loadFinished(bool ok);
    // The link under the pointer, or empty.
    void statusTextChanged(const QString& text);
    // A link this view does not follow; the panel routes it.
    void linkRequested(const QUrl& url);

private:
    friend class cWebEngineHost;
    bool acceptLink(const QUrl& url);
    void setTitle(const QString& title);
    void setUrl(const QUrl& url);
    void finish(bool ok);
    void loadInText(const QUrl& url, bool bypassCache);
    void onReplyFinished(QNetworkReply* reply);

    std::unique_ptr<cWebEngineHost> m_host;
    IWebEngineView* m_engine = nullptr;
    QTextBrowser* m_text = nullptr;
    QNetworkAccessManager* m_net = nullptr;
    QNetworkReply* m_reply = nullptr;
    std::function<bool(const QUrl&)> m_filter;
    QUrl m_url;
    QString m_title;
    bool m_busy = false;
};
