// The plug-in as the program loads it: through QPluginLoader from the program's folder.
#include "plugins/BivPlugins.h"

#include <QDir>
#include <QFileInfo>
#include <QPluginLoader>
#include <gtest/gtest.h>

namespace {

QObject* loadPlugin() {
    static QPluginLoader loader(QStringLiteral(BIV_BIN_DIR "/BivFtpEx.so"));
    QObject* o = loader.instance();
    EXPECT_NE(o, nullptr) << loader.errorString().toStdString();
    return o;
}

} // namespace

TEST(FtpPlugin, LoadsAndKeepsTheHostSettings) {
    QObject* o = loadPlugin();
    ASSERT_NE(o, nullptr);
    IBivFtp* ftp = qobject_cast<IBivFtp*>(o);
    ASSERT_NE(ftp, nullptr);
    EXPECT_FALSE(ftp->IsBusy());
    EXPECT_EQ(o->property("FTPPort").toInt(), 21);
    EXPECT_EQ(o->property("FTPWaitTime").toInt(), 30);
    EXPECT_TRUE(o->property("FTPPassive").toBool());

    ftp->SetFont("DejaVu Sans", QFont());
    ftp->SetAppPath("/opt/bivantrol");
    EXPECT_EQ(o->property("HostFontName").toString(), "DejaVu Sans");
    EXPECT_EQ(o->property("HostAppPath").toString(), "/opt/bivantrol");

    // The work folder gets its separator, exists afterwards and is private.
    QString dir = QDir::homePath() + "/work/ftptmp";
    ftp->SetTempDir(dir);
    EXPECT_EQ(o->property("FTPTempDir").toString(), dir + "/");
    QFileInfo fi(dir);
    EXPECT_TRUE(fi.isDir());
    EXPECT_EQ(fi.permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteOther), 0);

    // An address handed over by the host fills the connection settings.
    ftp->FTPConnectEx("ftp://anonymous@ftp.example.org/pub/", nullptr);
    EXPECT_EQ(o->property("FTPHost").toString(), "ftp.example.org");
    EXPECT_EQ(o->property("FTPUser").toString(), "anonymous");
    EXPECT_EQ(o->property("FTPPassword").toString(), "guestuser@");
    EXPECT_EQ(o->property("FTPFolder").toString(), "/pub");
    QMetaObject::invokeMethod(o, "ParseFTPURL", Q_ARG(QString, "ftp://server/pub/linux/"));
    EXPECT_EQ(o->property("FTPFolder").toString(), "/pub/linux");
    EXPECT_EQ(o->property("FTPUser").toString(), "");
}
