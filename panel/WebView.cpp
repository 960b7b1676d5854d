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

#ifdef BIVANTROL_WEBENGINE
#include "webengine/WebEngineModule.h"

#include <QCoreApplication>
#include <QOpenGLContext>
#include <QPluginLoader>
#include <dlfcn.h>

// Qt's hook for the OpenGL context every other one shares; Qt WebEngine sets it itself
// only when it is loaded before the application is made.
Q_GUI_EXPORT void qt_gl_set_global_share_context(QOpenGLContext* context);
#endif

namespace {

// Text and pages larger than this are not shown in the text browser.
constexpr qint64 kMaxTextBytes = 16 * 1024 * 1024;

#ifdef BIVANTROL_WEBENGINE
QOpenGLContext* g_shareContext = nullptr;

// What the engine needs before its library is loaded: one OpenGL context that the
// contexts of its pages and of the windows showing them share. Made here, on the first
// page, so that start-up does without any OpenGL set-up.
void shareOpenGLContexts() {
    if (QOpenGLContext::globalShareContext())
        return;
    g_shareContext = new QOpenGLContext;
    g_shareContext->setFormat(QSurfaceFormat::defaultFormat());
    g_shareContext->create(); // without OpenGL the engine draws in software
    qt_gl_set_global_share_context(g_shareContext);
    // For the widgets that look at the attribute. Qt warns that it comes late, which is
    // what this is about: the context they share is there before any of them.
    static QtMessageHandler previous = nullptr;
    previous =
        qInstallMessageHandler([](QtMsgType type, const QMessageLogContext& context, const QString& text) {
            if (!text.contains(QLatin1String("AA_ShareOpenGLContexts")) && previous)
                previous(type, context, text);
        });
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    qInstallMessageHandler(previous);
    // Routines run last first: this one after the engine's own clean-up.
    qAddPostRoutine([] {
        qt_gl_set_global_share_context(nullptr);
        delete g_shareContext;
        g_shareContext = nullptr;
    });
}

// The folder of this library, where the module lies beside it (in the build and installed).
QString libraryFolder() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&libraryFolder), &info) && info.dli_fname)
        return QFileInfo(QFile::decodeName(info.dli_fname)).absolutePath();
    return QCoreApplication::applicationDirPath();
}

// The module, loaded on the first call; nullptr (said once) when it cannot be.
IWebEngineModule* webEngineModule() {
    static IWebEngineModule* const module = []() -> IWebEngineModule* {
        const QString path = libraryFolder() + QStringLiteral("/BivWebView.so");
        if (!QFileInfo::exists(path)) {
            qWarning("Web pages are shown as text: %s is missing", qPrintable(path));
            return nullptr;
        }
        shareOpenGLContexts();
        QPluginLoader loader(path); // the library stays loaded
        auto* m = qobject_cast<IWebEngineModule*>(loader.instance());
        if (!m)
            qWarning("Web pages are shown as text: %s", qPrintable(loader.errorString()));
        return m;
    }();
    return module;
}
#endif

} // namespace

#ifdef BIVANTROL_WEBENGINE
// Passes what the engine's view reports on to the web view.
class cWebEngineHost final : public IWebEngineHost {
public:
    explicit cWebEngineHost(cWebView* view) : m_view(view) {}
    bool engineFollowsLink(const QUrl& url) override { return m_view->acceptLink(url); }
    void engineTitleChanged(const QString& title) override { m_view->setTitle(title); }
    void engineUrlChanged(const QUrl& url) override { m_view->setUrl(url); }
    void engineLoadStarted() override {
        m_view->m_busy = true;
        emit m_view->loadStarted();
    }
    void engineLoadProgress(int percent) override { emit m_view->loadProgress(percent); }
    void engineLoadFinished(bool ok) override { m_view->finish(ok); }
    void engineStatusText(const QString& text) override { emit m_view->statusTextChanged(text); }

private:
    cWebView* m_view;
};
#else
class cWebEngineHost {};
#endif

cWebView::cWebView(QWidget* parent, Engine engine) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
#ifdef BIVANTROL_WEBENGINE
    if (engine == DefaultEngine) {
        if (IWebEngineModule* module = webEngineModule()) {
            m_host = std::make_unique<cWebEngineHost>(this);
            m_engine = module->createView(this, m_host.get());
            layout->addWidget(m_engine->widget());
            return;
        }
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
    // The engine's view reports to m_host: it goes before m_host does.
    if (m_engine)
        delete m_engine->widget();
}

bool cWebView::hasWebEngine() {
#ifdef BIVANTROL_WEBENGINE
    return webEngineModule() != nullptr;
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
    if (m_engine && ok)
        setTitle(m_engine->title());
#endif
    emit loadProgress(100);
    emit loadFinished(ok);
}

void cWebView::print(QPrinter* printer, std::function<void(bool)> done) {
#ifdef BIVANTROL_WEBENGINE
    if (m_engine) {
        m_engine->print(printer, std::move(done));
        return;
    }
#endif
    m_text->print(printer);
    if (done)
        done(true);
}

bool cWebView::save(const QString& path) {
#ifdef BIVANTROL_WEBENGINE
    if (m_engine) {
        m_engine->save(path);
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
    if (m_engine) {
        m_busy = true;
        m_engine->load(url);
        return;
    }
#endif
    loadInText(url, false);
}

void cWebView::stop() {
#ifdef BIVANTROL_WEBENGINE
    if (m_engine) {
        m_engine->stop();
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
    if (m_engine) {
        m_engine->reload(bypassCache);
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
