// The plug-in as the program drives it: FTPConnectEx with an ftp address opens the
// FTP window, which connects through the quick-connect dialog filled from the address.
#include "FtpModals.h"
#include "FtpTestSupport.h"
#include "plugins/BivPlugins.h"
#include "testsupport/TestHome.h"
#include "testsupport/WidgetDriver.h"

#include <QAbstractButton>
#include <QDir>
#include <QLineEdit>
#include <QPluginLoader>
#include <QPushButton>
#include <QTreeWidget>
#include <gtest/gtest.h>

using biv::test::waitUntil;

namespace {

IBivFtp* plugin() {
    static QPluginLoader loader(QStringLiteral(BIV_BIN_DIR "/BivFtpEx.so"));
    QObject* o = loader.instance();
    EXPECT_NE(o, nullptr) << loader.errorString().toStdString();
    return qobject_cast<IBivFtp*>(o);
}

QWidget* ftpWindow() {
    for (QWidget* w : QApplication::allWidgets())
        if (w->objectName() == QLatin1String("fFTPMain"))
            return w;
    return nullptr;
}

} // namespace

TEST(FtpPluginWindow, AnAddressFromTheHostOpensTheWindowOnThatFolder) {
    const QString root = biv::test::TestHome::current()->work() + "/root";
    biv::test::writeFile(root + "/pub/linux/kernel.txt", "k\n");
    biv::test::writeFile(root + "/other.txt", "o\n");
    ftptest::FtpServer server;
    const QString why = server.start(ftptest::Kind::Pyftpdlib, root);
    if (!why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    IBivFtp* ftp = plugin();
    ASSERT_NE(ftp, nullptr);

    QWidget host;
    host.resize(1000, 700);
    ASSERT_TRUE(biv::test::showAndWait(&host));
    FtpModals modals;
    QStringList prefilled;
    modals.then([&](QWidget* d) {
        for (const char* name : {"txtHost", "txtUser", "txtPassword", "txtFolder"})
            prefilled << d->findChild<QLineEdit*>(name)->text();
        // A port is not part of an address: it is given in the dialog.
        auto* port = d->findChild<QLineEdit*>("txtPort");
        port->selectAll();
        QTest::keyClicks(port, QString::number(server.port()));
        QTest::mouseClick(d->findChild<QPushButton*>("cmdConnect"), Qt::LeftButton);
    });
    ftp->FTPConnectEx("ftp://tester:secret12@127.0.0.1/pub/linux/", &host);
    QWidget* w = ftpWindow();
    ASSERT_TRUE(w);
    EXPECT_TRUE(w->isVisible());
    EXPECT_EQ(w->size(), QSize(600, 420));
    auto* list = w->findChild<QTreeWidget*>("LV1");
    ASSERT_TRUE(waitUntil(
        [&] { return list->topLevelItemCount() == 1 && list->topLevelItem(0)->text(0) == "kernel.txt"; },
        15000))
        << modals.seen.join("\n").toStdString();
    EXPECT_EQ(prefilled, (QStringList{"127.0.0.1", "tester", "secret12", "/pub/linux"}));
    ASSERT_TRUE(waitUntil([&] { return !ftp->IsBusy(); }));

    // An idle window lets the host in again; a closed one starts afresh.
    w->close();
    EXPECT_FALSE(ftp->IsBusy());

    // Configuring shows the site manager without "&Connect".
    bool connectShown = true;
    modals.then([&](QWidget* d) {
        connectShown = d->findChild<QPushButton*>("cmdConnect")->isVisible();
        QTest::mouseClick(d->findChild<QPushButton*>("cmdCancel"), Qt::LeftButton);
    });
    ftp->Configure();
    EXPECT_FALSE(connectShown);
}
