#include "WebEngineView.h"

#include <QQuickWindow>
#include <QWebEngineDownloadRequest>
#include <QWebEnginePage>
#include <QWebEngineSettings>
#include <cstdio>
#include <memory>
#include <unistd.h>

namespace {

// Hands links the view does not follow itself to the host.
class cWebPage : public QWebEnginePage {
public:
    cWebPage(IWebEngineHost* host, QObject* parent) : QWebEnginePage(parent), m_host(host) {}

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override {
        if (!isMainFrame || type != NavigationTypeLinkClicked)
            return true;
        return m_host->engineFollowsLink(url);
    }

private:
    IWebEngineHost* m_host;
};

} // namespace

cWebEngineView::cWebEngineView(QWidget* parent, IWebEngineHost* host) : QWebEngineView(parent) {
    auto* page = new cWebPage(host, this);
    // Failed loads are reported on the panel's status line, not by an error page.
    page->settings()->setAttribute(QWebEngineSettings::ErrorPageEnabled, false);
    setPage(page);
    connect(this, &QWebEngineView::titleChanged, this,
            [host](const QString& t) { host->engineTitleChanged(t); });
    connect(this, &QWebEngineView::urlChanged, this, [host](const QUrl& u) { host->engineUrlChanged(u); });
    connect(this, &QWebEngineView::loadStarted, this, [host] { host->engineLoadStarted(); });
    connect(this, &QWebEngineView::loadProgress, this, [host](int p) { host->engineLoadProgress(p); });
    connect(this, &QWebEngineView::loadFinished, this, [host](bool ok) { host->engineLoadFinished(ok); });
    connect(page, &QWebEnginePage::linkHovered, this,
            [host](const QString& l) { host->engineStatusText(l); });
}

void cWebEngineView::load(const QUrl& url) {
    QWebEngineView::load(url);
}

void cWebEngineView::stop() {
    QWebEngineView::stop();
}

void cWebEngineView::reload(bool bypassCache) {
    triggerPageAction(bypassCache ? QWebEnginePage::ReloadAndBypassCache : QWebEnginePage::Reload);
}

QString cWebEngineView::title() const {
    return QWebEngineView::title();
}

void cWebEngineView::print(QPrinter* printer, std::function<void(bool)> done) {
    auto c = std::make_shared<QMetaObject::Connection>();
    *c = connect(this, &QWebEngineView::printFinished, this, [c, done](bool ok) {
        disconnect(*c);
        if (done)
            done(ok);
    });
    QWebEngineView::print(printer);
}

void cWebEngineView::save(const QString& path) {
    page()->save(path, QWebEngineDownloadRequest::SingleHtmlSaveFormat);
}

IWebEngineView* cWebEngineModule::createView(QWidget* parent, IWebEngineHost* host) {
    static const bool prepared = [] {
        // Chromium refuses to start its sandbox for root; without this no page shows.
        if (geteuid() == 0 && !qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX")) {
            std::fprintf(stderr,
                         "bivantrol: running as root, web pages are shown without Chromium's sandbox\n");
            qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
        }
        // The engine draws through Qt Quick on OpenGL (or Vulkan when asked for); a
        // program that loads it at start gets this from the engine itself.
        const auto api = QQuickWindow::graphicsApi();
        if (api != QSGRendererInterface::OpenGL && api != QSGRendererInterface::Vulkan)
            QQuickWindow::setGraphicsApi(QSGRendererInterface::OpenGL);
        return true;
    }();
    Q_UNUSED(prepared);
    return new cWebEngineView(parent, host);
}
