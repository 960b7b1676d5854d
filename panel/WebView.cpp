#include "WebView.h"

#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPrinter>
#include <QSaveFile>
#include <QStringDecoder>
#include <QTextBrowser>
#include <QTextDocument>
#include <QVBoxLayout>
#include <cstdio>
#include <unistd.h>

#ifdef BIVANTROL_WEBENGINE
#include <QWebEngineDownloadRequest>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineView>
#endif

namespace {

// Text and pages larger than this are not shown in the text browser.
constexpr qint64 kMaxTextBytes = 16 * 1024 * 1024;

} // namespace

#ifdef BIVANTROL_WEBENGINE
// Hands links the view does not follow itself to the panel.
class cWebPage : public QWebEnginePage {
public:
    cWebPage(cWebView* view, QObject* parent) : QWebEnginePage(parent), m_view(view) {}

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override {
        if (!isMainFrame || type != NavigationTypeLinkClicked)
            return true;
        return m_view->acceptLink(url);
    }

private:
    cWebView* m_view;
};
#endif

cWebView::cWebView(QWidget* parent, Engine engine) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
#ifdef BIVANTROL_WEBENGINE
    if (engine == DefaultEngine) {
        // Chromium refuses to start its sandbox for root; without this no page shows.
        if (geteuid() == 0 && !qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX")) {
            std::fprintf(stderr,
                         "bivantrol: running as root, web pages are shown without Chromium's sandbox\n");
            qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
        }
        m_web = new QWebEngineView(this);
        auto* page = new cWebPage(this, m_web);
        // Failed loads are reported on the panel's status line, not by an error page.
        page->settings()->setAttribute(QWebEngineSettings::ErrorPageEnabled, false);
        m_web->setPage(page);
        layout->addWidget(m_web);
        connect(m_web, &QWebEngineView::titleChanged, this, &cWebView::setTitle);
        connect(m_web, &QWebEngineView::urlChanged, this, &cWebView::setUrl);
        connect(m_web, &QWebEngineView::loadStarted, this, [this] {
            m_busy = true;
            emit loadStarted();
        });
        connect(m_web, &QWebEngineView::loadProgress, this, &cWebView::loadProgress);
        connect(m_web, &QWebEngineView::loadFinished, this, &cWebView::finish);
        connect(page, &QWebEnginePage::linkHovered, this,
                [this](const QString& link) { emit statusTextChanged(link); });
        return;
    }
#else
    Q_UNUSED(engine);
#endif
    m_text = new QTextBrowser(this);
    m_text->setOpenLinks(false);
    m_text->setOpenExternalLinks(false);
    layout->addWidget(m_text);
    m_net = new QNetworkAccessManager(this);
    m_net->setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
    connect(m_text, &QTextBrowser::anchorClicked, this, [this](const QUrl& link) {
        const QUrl target = m_url.resolved(link);
        if (link.scheme().isEmpty() && link.path().isEmpty() && !link.fragment().isEmpty()) {
            m_text->scrollToAnchor(link.fragment());
            return;
        }
        if (acceptLink(target))
            load(target);
    });
    connect(m_text, qOverload<const QUrl&>(&QTextBrowser::highlighted), this, [this](const QUrl& link) {
        emit statusTextChanged(link.isEmpty() ? QString() : m_url.resolved(link).toString());
    });
}

cWebView::~cWebView() {
    if (m_reply)
        m_reply->abort();
}

bool cWebView::hasWebEngine() {
#ifdef BIVANTROL_WEBENGINE
    return true;
#else
    return false;
#endif
}

bool cWebView::isHtmlName(const QString& name) {
    const QString n = name.toLower();
    for (const char* ext : {".htm", ".html", ".xhtml", ".shtml", ".mht", ".mhtml"})
        if (n.endsWith(QLatin1String(ext)))
            return true;
    return false;
}

bool cWebView::isTextName(const QString& name) {
    return name.endsWith(QLatin1String(".txt"), Qt::CaseInsensitive);
}

bool cWebView::isShownHere(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https"))
        return true;
    if (!url.isLocalFile())
        return false;
    const QFileInfo fi(url.toLocalFile());
    return fi.isFile() && (isHtmlName(fi.fileName()) || isTextName(fi.fileName()));
}

bool cWebView::acceptLink(const QUrl& url) {
    const bool follow = m_filter ? m_filter(url) : isShownHere(url);
    if (!follow)
        emit linkRequested(url);
    return follow;
}

void cWebView::setTitle(const QString& title) {
    // Titles go to window captions and status lines: plain text on one line.
    QString t = title.simplified();
    if (t.isEmpty() || t == m_title)
        return;
    m_title = t;
    emit titleChanged(m_title);
}

void cWebView::setUrl(const QUrl& url) {
    if (url == m_url)
        return;
    m_url = url;
    emit urlChanged(url);
}

void cWebView::finish(bool ok) {
    m_busy = false;
#ifdef BIVANTROL_WEBENGINE
    // The engine does not report a title again when a page shows the one it had.
    if (m_web && ok)
        setTitle(m_web->title());
#endif
    emit loadProgress(100);
    emit loadFinished(ok);
}

void cWebView::print(QPrinter* printer, std::function<void(bool)> done) {
#ifdef BIVANTROL_WEBENGINE
    if (m_web) {
        auto c = std::make_shared<QMetaObject::Connection>();
        *c = connect(m_web, &QWebEngineView::printFinished, this, [c, done](bool ok) {
            disconnect(*c);
            if (done)
                done(ok);
        });
        m_web->print(printer);
        return;
    }
#endif
    m_text->print(printer);
    if (done)
        done(true);
}

bool cWebView::save(const QString& path) {
#ifdef BIVANTROL_WEBENGINE
    if (m_web) {
        m_web->page()->save(path, QWebEngineDownloadRequest::SingleHtmlSaveFormat);
        return true;
    }
#endif
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    f.write(m_text->toHtml().toUtf8());
    return f.commit();
}

QString cWebView::plainText() const {
    return m_text ? m_text->toPlainText() : QString();
}

void cWebView::load(const QUrl& urlIn) {
    QUrl url = urlIn;
    if (url.scheme().isEmpty() && url.path().startsWith(u'/'))
        url = QUrl::fromLocalFile(url.path());
    m_title.clear();
#ifdef BIVANTROL_WEBENGINE
    if (m_web) {
        m_busy = true;
        m_web->load(url);
        return;
    }
#endif
    loadInText(url, false);
}

void cWebView::stop() {
#ifdef BIVANTROL_WEBENGINE
    if (m_web) {
        m_web->stop();
        return;
    }
#endif
    if (m_reply) {
        QNetworkReply* r = m_reply;
        m_reply = nullptr;
        r->abort();
        r->deleteLater();
        finish(false);
    }
}

void cWebView::reload(bool bypassCache) {
#ifdef BIVANTROL_WEBENGINE
    if (m_web) {
        m_web->triggerPageAction(bypassCache ? QWebEnginePage::ReloadAndBypassCache : QWebEnginePage::Reload);
        return;
    }
#endif
    if (!m_url.isEmpty())
        loadInText(m_url, bypassCache);
}

void cWebView::loadInText(const QUrl& url, bool bypassCache) {
    stop();
    setUrl(url);
    m_busy = true;
    emit loadStarted();
    if (url.isLocalFile()) {
        const QString path = url.toLocalFile();
        QFile f(path);
        if (QFileInfo(path).size() > kMaxTextBytes || !f.open(QIODevice::ReadOnly)) {
            m_text->clear();
            finish(false);
            return;
        }
        const QByteArray data = f.readAll();
        m_text->document()->setBaseUrl(url);
        if (isHtmlName(path)) {
            QStringDecoder dec = QStringDecoder::decoderForHtml(data);
            m_text->setHtml(dec.isValid() ? QString(dec(data)) : QString::fromUtf8(data));
            setTitle(m_text->documentTitle());
        } else {
            // Text files are shown as they are, never read as markup.
            m_text->setPlainText(QString::fromUtf8(data));
        }
        if (m_title.isEmpty())
            setTitle(QFileInfo(path).fileName());
        finish(true);
        return;
    }
    const QString scheme = url.scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https")) {
        finish(false);
        return;
    }
    QNetworkRequest req(url);
    if (bypassCache)
        req.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    req.setMaximumRedirectsAllowed(10);
    m_reply = m_net->get(req);
    QNetworkReply* reply = m_reply;
    connect(reply, &QNetworkReply::downloadProgress, this, [this, reply](qint64 got, qint64 total) {
        if (reply != m_reply)
            return;
        if (got > kMaxTextBytes)
            reply->abort();
        else if (total > 0)
            emit loadProgress(int(got * 100 / total));
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply] { onReplyFinished(reply); });
}

void cWebView::onReplyFinished(QNetworkReply* reply) {
    reply->deleteLater();
    if (reply != m_reply)
        return;
    m_reply = nullptr;
    if (reply->error() != QNetworkReply::NoError) {
        finish(false);
        return;
    }
    setUrl(reply->url());
    const QByteArray data = reply->readAll();
    const QString type = reply->header(QNetworkRequest::ContentTypeHeader).toString().toLower();
    m_text->document()->setBaseUrl(reply->url());
    if (type.startsWith(QLatin1String("text/html")) || type.contains(QLatin1String("xhtml"))) {
        QStringDecoder dec = QStringDecoder::decoderForHtml(data);
        m_text->setHtml(dec.isValid() ? QString(dec(data)) : QString::fromUtf8(data));
        setTitle(m_text->documentTitle());
    } else {
        m_text->setPlainText(QString::fromUtf8(data));
    }
    if (m_title.isEmpty())
        setTitle(reply->url().toString());
    finish(true);
}
