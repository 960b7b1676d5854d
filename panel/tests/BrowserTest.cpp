// Two real panels side by side, driven with real keys and clicks.
#include "BivFolderBrowser.h"
#include "BivFolderTreeView.h"
#include "FolderView.h"
#include "WebView.h"
#include "testsupport/TestHome.h"
#include "testsupport/WidgetDriver.h"

#include <QComboBox>
#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTreeView>
#include <gtest/gtest.h>

using namespace biv::test;

QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}
QT_END_NAMESPACE

namespace {

class Panels : public ::testing::Test {
protected:
    void SetUp() override {
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        dir = TestHome::current()->work() + "/";
        QDir().mkpath(dir);
        window = std::make_unique<QWidget>();
        auto* layout = new QHBoxLayout(window.get());
        left = new BivFolderBrowser(window.get());
        right = new BivFolderBrowser(window.get());
        layout->addWidget(left);
        layout->addWidget(right);
        window->resize(1000, 600);
        ASSERT_TRUE(showAndWait(window.get()));
    }
    void TearDown() override {
        window.reset();
        QLocale::setDefault(QLocale::c());
    }
    QComboBox* address(BivFolderBrowser* p) { return child<QComboBox>(p, "cmbURL"); }
    // Types a location into the address box and presses Enter.
    void typeAddress(BivFolderBrowser* p, const QString& text) {
        QComboBox* box = address(p);
        box->setFocus();
        box->lineEdit()->selectAll();
        QTest::keyClick(box, Qt::Key_Backspace);
        QTest::keyClicks(box, text);
        QTest::keyClick(box, Qt::Key_Return);
    }
    bool loaded(BivFolderBrowser* p) {
        return waitUntil([&] { return !p->folderView()->isLoading(); });
    }

    QString dir;
    std::unique_ptr<QWidget> window;
    BivFolderBrowser* left = nullptr;
    BivFolderBrowser* right = nullptr;
};

} // namespace

TEST_F(Panels, TypedPathMovesViewAndTreeTogether) {
    QDir().mkpath(dir + "alpha/beta");
    writeFile(dir + "alpha/beta/one.txt", "1");
    QSignalSpy urls(left, &BivFolderBrowser::NotifyURL);
    typeAddress(left, dir + "alpha/beta");
    ASSERT_TRUE(loaded(left));
    EXPECT_EQ(left->SelFolder_URL(), dir + "alpha/beta/");
    EXPECT_EQ(left->folderView()->folder(), dir + "alpha/beta/");
    EXPECT_EQ(left->tree()->SelFolder_Path(), dir + "alpha/beta/");
    EXPECT_EQ(address(left)->currentText(), dir + "alpha/beta/");
    ASSERT_FALSE(urls.isEmpty());
    EXPECT_EQ(urls.last().at(0).toString(), dir + "alpha/beta/");
    EXPECT_TRUE(waitUntil([&] { return left->folderView()->itemCount() == 1; }));
    // The other panel stays where it was.
    EXPECT_NE(right->SelFolder_URL(), dir + "alpha/beta/");

    left->GoUp();
    EXPECT_EQ(left->SelFolder_URL(), dir + "alpha/");
    EXPECT_EQ(left->tree()->SelFolder_Path(), dir + "alpha/");
    left->GoBack();
    EXPECT_EQ(left->SelFolder_URL(), dir + "alpha/beta/");
    left->GoForward();
    EXPECT_EQ(left->SelFolder_URL(), dir + "alpha/");
}
