/*
 * Declares the plugin's concrete types: cWebEngineModule is the object the host reaches through
 * IWebEngineModule, and its createView builds a cWebEngineView, which is both the QWebEngineView
 * and the IWebEngineView handed back.
 */
#pragma once
// The web engine module's side: views on Qt WebEngine for the panel's web view.
#include "WebEngineModule.h"

#include <QObject>
#include <QWebEngineView>

class cWebEngineView final : public QWebEngineView, public IWebEngineView {
    Q_OBJECT
public:
    cWebEngineView(QWidget* parent, IWebEngineHost* host);

    // The view is its own widget, so the parent given at creation owns and deletes it.
    QWidget* widget() override { return this; }
    void load(const QUrl& url) override;
    void stop() override;
    void reload(bool bypassCache) override;
    QString title() const override;
    void print(QPrinter* printer, std::function<void(bool)> done) override;
    void save(const QString& path) override;
};

class cWebEngineModule final : public QObject, public IWebEngineModule {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID IWebEngineModule_iid)
    Q_INTERFACES(IWebEngineModule)
public:
    IWebEngineView* createView(QWidget* parent, IWebEngineHost* host) override;
};
