// Capture where the program cannot copy the screen itself (Wayland): the desktop's
// screenshot portal gives the copy. A private session bus (dbus-daemon) carries a
// stand-in portal; each test runs again in a process of its own on that bus, on a
// platform that gives no screen copy.
#include "CaptureTestUtil.h"
#include "fMain.h"
#include "mScreen.h"
#include "testsupport/TestServers.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <gtest/gtest.h>
#include <memory>

using namespace biv::test;
using namespace capturetest;

namespace {

const char* const kInChild = "BIVOCR_PORTAL_CHILD";

bool inChild() {
    return qEnvironmentVariable(kInChild) == "1";
}

// A session bus of the test's own, with nothing on it that the test did not start.
class PrivateBus {
public:
    bool start() {
        const QString dir = TestHome::current()->work();
        const QString config = dir + "/bus.conf";
        writeFile(config,
                  "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                  " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                  "<busconfig><type>session</type><listen>unix:path=" +
                      dir.toUtf8() +
                      "/bus</listen><auth>EXTERNAL</auth>"
                      "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                      "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n");
        m_daemon.start(findProgram("dbus-daemon"),
                       {"--config-file=" + config, "--nofork", "--print-address=1"});
        if (!m_daemon.waitForStarted(10000) || !m_daemon.waitForReadyRead(10000))
            return false;
        address = QString::fromUtf8(m_daemon.readLine()).trimmed();
        return !address.isEmpty();
    }
    // Waits until name is owned on the bus.
    bool waitForName(const QString& name) {
        QDBusConnection c = QDBusConnection::connectToBus(address, "test-watch");
        const bool ok = waitUntil([&] { return c.interface()->isServiceRegistered(name).value(); }, 10000);
        QDBusConnection::disconnectFromBus("test-watch");
        return ok;
    }
    ~PrivateBus() {
        m_daemon.terminate();
        m_daemon.waitForFinished(5000);
    }
    QString address;

private:
    QProcess m_daemon;
};

// Runs the current test again in a child process on bus (no bus at all when empty),
// on the minimal platform, which copies no screen.
void runInChild(const QString& busAddress, const QProcessEnvironment& extra = {}) {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    QProcess run;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "minimal");
    env.insert("DBUS_SESSION_BUS_ADDRESS",
               busAddress.isEmpty() ? "unix:path=" + TestHome::current()->work() + "/no-bus" : busAddress);
    env.insert(kInChild, "1");
    for (const QString& k : extra.keys())
        env.insert(k, extra.value(k));
    run.setProcessEnvironment(env);
    run.setProcessChannelMode(QProcess::ForwardedChannels);
    run.start(QCoreApplication::applicationFilePath(),
              {QStringLiteral("--gtest_filter=%1.%2").arg(info->test_suite_name(), info->name())});
    ASSERT_TRUE(run.waitForFinished(90000));
    EXPECT_EQ(run.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(run.exitCode(), 0);
}

struct PortalFixture {
    PrivateBus bus;
    ServerProcess portal;
    QString picture, log;
    QImage shot;

    // answer: the portal's response code (0 gives the picture).
    bool start(int answer = 0) {
        if (findProgram("dbus-daemon").isEmpty())
            return false;
        const QString dir = TestHome::current()->work();
        picture = dir + "/portal-shot.png";
        log = dir + "/portal.log";
        shot = textPicture({"Words the portal copied"}, 30);
        if (!shot.save(picture) || !bus.start())
            return false;
        qputenv("DBUS_SESSION_BUS_ADDRESS", bus.address.toUtf8());
        if (!portal.start(QString(BIV_BIN_DIR) + "/../tests/capture_portal_standin",
                          {picture, log, "--answer", QString::number(answer)}))
            return false;
        return bus.waitForName("org.freedesktop.portal.Desktop");
    }
};

#define IN_CHILD(...)                                                                                        \
    if (!inChild()) {                                                                                        \
        __VA_ARGS__;                                                                                         \
        return;                                                                                              \
    }

std::unique_ptr<fMain> shownMain() {
    auto w = std::make_unique<fMain>();
    w->Load();
    w->show();
    return w;
}

} // namespace

TEST(CapturePortal, DesktopAndWindowComeThroughThePortal) {
    IN_CHILD({
        PortalFixture f;
        if (findProgram("dbus-daemon").isEmpty())
            GTEST_SKIP() << "dbus-daemon is needed";
        ASSERT_TRUE(f.start());
        QProcessEnvironment extra;
        extra.insert("PORTAL_PICTURE", f.picture);
        runInChild(f.bus.address, extra);
        // The desktop is copied as it is; a window is chosen by the user through the portal.
        EXPECT_EQ(QString::fromUtf8(readFile(f.log)).count("interactive=false"), 1);
        EXPECT_EQ(QString::fromUtf8(readFile(f.log)).count("interactive=true"), 1);
    });
    const QImage expected =
        QImage(qEnvironmentVariable("PORTAL_PICTURE")).convertToFormat(QImage::Format_RGB32);
    ASSERT_FALSE(expected.isNull());
    auto w = shownMain();
    MessageAnswerer messages;
    click(w->Command2[0]);
    ASSERT_TRUE(w->isVisible());
    EXPECT_EQ(w->Picture().convertToFormat(QImage::Format_RGB32), expected);
    EXPECT_EQ(w->Picture1->size(), expected.size());

    click(w->Command2[1]);
    ASSERT_TRUE(w->isVisible());
    EXPECT_EQ(w->Picture().convertToFormat(QImage::Format_RGB32), expected);
    ASSERT_EQ(messages.seen.size(), 1u); // only the three-second message
    EXPECT_EQ(messages.seen[0].text, "Hurry, you have 3 seconds to select your active window !");
}

TEST(CapturePortal, WithoutScreenCopyOrPortalTheProgramSaysSo) {
    IN_CHILD({
        if (findProgram("dbus-daemon").isEmpty())
            GTEST_SKIP() << "dbus-daemon is needed";
        PrivateBus bus; // a bus, but no portal on it
        ASSERT_TRUE(bus.start());
        runInChild(bus.address);
        runInChild(QString()); // no session bus at all
    });
    auto w = shownMain();
    MessageAnswerer messages;
    click(w->Command2[0]);
    ASSERT_TRUE(waitUntil([&] { return !messages.seen.empty(); }));
    EXPECT_TRUE(w->isVisible());
    EXPECT_TRUE(w->Picture().isNull());
    EXPECT_EQ(messages.seen[0].icon, QMessageBox::Warning);
    EXPECT_TRUE(messages.seen[0].text.startsWith(mScreen::NoCaptureText()))
        << messages.seen[0].text.toStdString();
}

TEST(CapturePortal, ARefusedRequestLeavesThePictureEmptyAndSaysNothing) {
    IN_CHILD({
        PortalFixture f;
        if (findProgram("dbus-daemon").isEmpty())
            GTEST_SKIP() << "dbus-daemon is needed";
        ASSERT_TRUE(f.start(1)); // the user declined in the desktop's dialog
        runInChild(f.bus.address);
    });
    auto w = shownMain();
    w->SetPicture(textPicture({"Earlier"}, 20));
    MessageAnswerer messages;
    click(w->Command2[0]);
    pump(300);
    EXPECT_TRUE(w->isVisible());
    EXPECT_TRUE(w->Picture().isNull());
    EXPECT_TRUE(messages.seen.empty());
}
