#pragma once
// The web engine module: the panel's web view on Qt WebEngine, in a library of its own
// (BivWebView.so beside the panel library) that the panel library loads the first time
// a web page is shown. Until then the program neither links nor loads Qt WebEngine,
// whose OpenGL set-up would otherwise be part of every start.
//
// The panel library is the host: it makes a view through IWebEngineModule and hears
// back through IWebEngineHost. The module links nothing of the program, only Qt.
#include <QString>
#include <QtPlugin>
#include <functional>

class QPrinter;
class QUrl;
class QWidget;

// What a view reports to the web view that holds it.
class IWebEngineHost {
public:
    // A link clicked in the page: true when the view follows it itself.
    virtual bool engineFollowsLink(const QUrl& url) = 0;
    virtual void engineTitleChanged(const QString& title) = 0;
    virtual void engineUrlChanged(const QUrl& url) = 0;
    virtual void engineLoadStarted() = 0;
    virtual void engineLoadProgress(int percent) = 0;
    virtual void engineLoadFinished(bool ok) = 0;
    // The link under the pointer, or empty.
    virtual void engineStatusText(const QString& text) = 0;

protected:
    ~IWebEngineHost() = default;
};

// One view of the engine; its widget is a child of the web view that made it and goes
// with it.
class IWebEngineView {
public:
    virtual QWidget* widget() = 0;
    virtual void load(const QUrl& url) = 0;
    virtual void stop() = 0;
    virtual void reload(bool bypassCache) = 0;
    virtual QString title() const = 0;
    // done(ok) follows when the printer has the page (the printer must live until then).
    virtual void print(QPrinter* printer, std::function<void(bool)> done) = 0;
    // Saves the page as one HTML file (the engine writes it in the background).
    virtual void save(const QString& path) = 0;

protected:
    ~IWebEngineView() = default;
};

class IWebEngineModule {
public:
    virtual ~IWebEngineModule() = default;
    // A view inside parent that reports to host (which must outlive the view's widget).
    virtual IWebEngineView* createView(QWidget* parent, IWebEngineHost* host) = 0;
};

#define IWebEngineModule_iid "org.bivantrol.IWebEngineModule/1.0"
Q_DECLARE_INTERFACE(IWebEngineModule, IWebEngineModule_iid)
