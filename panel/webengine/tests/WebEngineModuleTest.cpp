// The web engine arrives with the first web view: nothing of it is in the process
// before, and once loaded it shows pages and hands links back to the panel.
#include "WebView.h"
#include "testsupport/TestHome.h"
#include "testsupport/WidgetDriver.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QOpenGLContext>
#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace biv::test;

namespace {

bool engineInProcess() {
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains("libQt6WebEngineCore");
}

QStringList g_messages;
void keepMessage(QtMsgType, const QMessageLogContext&, const QString& text) {
    g_messages << text;
}

} // namespace

TEST(WebEngineModule, LoadsWithTheFirstViewAndShowsPages) {
    ASSERT_FALSE(engineInProcess());
    const QString dir = TestHome::current()->work() + "/site/";
    QDir().mkpath(dir + "sub");
    // The page follows its own link once it is shown.
    writeFile(dir + "index.html",
              "<html><head><title>Index &amp; more</title></head>"
              "<body onload=\"setTimeout(function() { document.getElementById('f').click(); }, 100)\">"
              "<a id='f' href='sub/'>folder</a></body></html>");

    const QtMessageHandler previous = qInstallMessageHandler(keepMessage);
    {
        cWebView view;
        view.resize(600, 400);
        ASSERT_TRUE(showAndWait(&view));
        ASSERT_TRUE(view.usesWebEngine());
        EXPECT_TRUE(engineInProcess());
        // What the engine needs of the application, given although it came late.
        EXPECT_NE(QOpenGLContext::globalShareContext(), nullptr);
        EXPECT_TRUE(QCoreApplication::testAttribute(Qt::AA_ShareOpenGLContexts));

        QSignalSpy handed(&view, &cWebView::linkRequested);
        QSignalSpy finished(&view, &cWebView::loadFinished);
        view.load(QUrl::fromLocalFile(dir + "index.html"));
        EXPECT_TRUE(waitUntil([&] { return finished.count() > 0; }, 30000));
        EXPECT_TRUE(finished.value(0).value(0).toBool());
        EXPECT_TRUE(waitUntil([&] { return view.title() == "Index & more"; }, 10000));
        EXPECT_TRUE(waitUntil([&] { return handed.count() == 1; }, 10000));
        EXPECT_EQ(handed.value(0).value(0).toUrl(), QUrl::fromLocalFile(dir + "sub/"));
        EXPECT_EQ(view.url(), QUrl::fromLocalFile(dir + "index.html"));
    }
    qInstallMessageHandler(previous);
    for (const QString& m : g_messages)
        EXPECT_FALSE(m.contains("initialized from a plugin")) << m.toStdString();
}
