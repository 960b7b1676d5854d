// The viewer and the quick view next to a FUSE file system whose calls hang until the
// test lets them go: opening a file there, moving over it and pressing keys keep the
// window answering (the longest gap between the ticks of a 10 ms timer, less waits for
// a free core, stays under 100 ms); the file shows once the file system answers.
#include "BivFolderBrowser.h"
#include "FolderModel.h"
#include "FolderView.h"
#include "QuickView.h"
#include "ViewerWidget.h"
#include "fViewer.h"
#include "testsupport/FuseFixture.h"
#include "testsupport/StallMeter.h"
#include "testsupport/TestHome.h"
#include "testsupport/WidgetDriver.h"

#include <QAbstractItemView>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHBoxLayout>
#include <QImage>
#include <QMainWindow>
#include <QPointer>
#include <QRandomGenerator>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <memory>

using namespace biv;
using namespace biv::test;

namespace {

constexpr int kMaxStallMs = 100;

} // namespace

TEST(ViewerSlowMount, ViewerAndQuickViewKeepTheWindowAnswering) {
    const QString why = FuseFixture::unavailableReason();
    if (!why.isEmpty())
        GTEST_SKIP() << "FUSE cannot be used here: " << why.toStdString();
    const QString mp = QDir::homePath() + "/stuck";
    FuseFixture fs;
    ASSERT_TRUE(fs.mount(mp)) << fs.error().toStdString();

    // Gone before the unmount: what it holds open there would keep the mount busy.
    auto window = std::make_unique<QMainWindow>();
    QMainWindow& main = *window;
    auto* left = new BivFolderBrowser;
    auto* right = new BivFolderBrowser;
    auto* central = new QWidget;
    auto* row = new QHBoxLayout(central);
    row->addWidget(left);
    row->addWidget(right);
    main.setCentralWidget(central);
    main.resize(1000, 600);
    ASSERT_TRUE(showAndWait(&main));
    auto* quickView = new cQuickView(&main, left, right, [] { return 0; });
    cQuickView& quick = *quickView;
    left->NavigateTV(mp + "/");
    ASSERT_TRUE(waitUntil([&] { return left->folderView()->itemCount() == 3; }));
    quick.toggle();

    StallMeter stalls;
    stalls.at("quick view onto a hanging file");
    fs.block();
    QAbstractItemView* list = left->folderView()->currentView();
    list->setFocus();
    cFolderModel* model = left->folderView()->model();
    list->setCurrentIndex(model->index(model->rowOf("readme.txt"), 0));
    EXPECT_TRUE(waitUntil([&] { return quick.viewer()->path() == mp + "/readme.txt"; }));
    pump(300);
    EXPECT_TRUE(quick.viewer()->isLoading());
    EXPECT_TRUE(quick.viewer()->statusText().startsWith("Reading"))
        << quick.viewer()->statusText().toStdString();

    stalls.at("moving over folders");
    for (const char* name : {"sub", "big", "readme.txt"}) {
        list->setCurrentIndex(model->index(model->rowOf(name), 0));
        pump(50);
    }

    stalls.at("the viewer window");
    fViewer* v = fViewer::view(mp + "/sub/note.txt");
    QPointer<fViewer> guard = v;
    ASSERT_TRUE(QTest::qWaitForWindowExposed(v));
    for (Qt::Key k : {Qt::Key_Down, Qt::Key_End, Qt::Key_Home, Qt::Key_PageDown})
        QTest::keyClick(v->viewer()->textView(), k);
    pump(300);
    EXPECT_TRUE(v->viewer()->isLoading());

    stalls.at("released");
    fs.release();
    EXPECT_TRUE(waitUntil([&] { return !quick.viewer()->isLoading() && !v->viewer()->isLoading(); }, 20000));
    EXPECT_EQ(quick.viewer()->textView()->visibleLines().value(0), QStringLiteral("stall fs"));
    EXPECT_EQ(v->viewer()->textView()->visibleLines().value(0), QStringLiteral("note"));
    EXPECT_LT(stalls.longestMs(), kMaxStallMs) << "at " << stalls.where();
    v->close();
    EXPECT_TRUE(waitUntil([&] { return guard.isNull(); }));
    window.reset();
    fs.unmount();
}

TEST(ViewerSlowMount, BigPictureIsDecodedOffTheWindow) {
    // Noise does not compress: decoding takes a while.
    QImage img(3000, 2000, QImage::Format_RGB32);
    auto* rng = QRandomGenerator::global();
    for (int y = 0; y < img.height(); ++y) {
        auto* line = reinterpret_cast<quint32*>(img.scanLine(y));
        for (int x = 0; x < img.width(); ++x)
            line[x] = rng->generate();
    }
    const QString path = TestHome::current()->work() + "/noise.png";
    ASSERT_TRUE(img.save(path));
    cViewerWidget w;
    w.resize(600, 400);
    ASSERT_TRUE(showAndWait(&w));
    StallMeter stalls;
    w.openFile(path);
    EXPECT_TRUE(waitUntil([&] { return !w.isLoading(); }, 30000));
    EXPECT_EQ(w.mode(), cViewerWidget::Mode::Image);
    EXPECT_LE(w.shownImageSize().width(), 600);
    EXPECT_LT(stalls.longestMs(), kMaxStallMs);
}
