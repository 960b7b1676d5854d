// The main of every test program: an offscreen QApplication for the whole program
// and a private home for each test.
#include "TestHome.h"

#include <QApplication>
#include <QDir>
#include <gtest/gtest.h>
#include <memory>

namespace {

class HomePerTest : public ::testing::EmptyTestEventListener {
    std::unique_ptr<biv::test::TestHome> m_home;
    void OnTestStart(const ::testing::TestInfo&) override { m_home = std::make_unique<biv::test::TestHome>(); }
    void OnTestEnd(const ::testing::TestInfo&) override { m_home.reset(); }
};

} // namespace

#if defined(__SANITIZE_ADDRESS__)
// Qt WebEngine's own code trips the new/delete size check, and system libraries
// (D-Bus, fontconfig) keep allocations until exit: neither is ours to mend.
extern "C" const char* __asan_default_options() { return "new_delete_type_mismatch=0:detect_leaks=0"; }
#endif

int main(int argc, char** argv) {
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QByteArray runtimeDir;
    if (!qEnvironmentVariableIsSet("XDG_RUNTIME_DIR")) {
        runtimeDir = QDir::tempPath().toLocal8Bit() + "/bivtest-runtime-XXXXXX";
        if (mkdtemp(runtimeDir.data()))
            qputenv("XDG_RUNTIME_DIR", runtimeDir);
        else
            runtimeDir.clear();
    }
    ::testing::InitGoogleTest(&argc, argv);
    // The home exists before the application so that nothing reads the real one.
    auto startHome = std::make_unique<biv::test::TestHome>();
    // Plug-ins save their settings while the application object goes away: into a home of
    // their own, which goes after it, so that no test's removed home is made again.
    std::unique_ptr<biv::test::TestHome> endHome;
    QApplication app(argc, argv);
    QApplication::setApplicationName("Bivantrol");
    startHome.reset();
    ::testing::UnitTest::GetInstance()->listeners().Append(new HomePerTest);
    const int rc = RUN_ALL_TESTS();
    endHome = std::make_unique<biv::test::TestHome>();
    if (!runtimeDir.isEmpty())
        QDir(QString::fromLocal8Bit(runtimeDir)).removeRecursively();
    return rc;
}
