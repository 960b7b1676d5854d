/*
 * Gives each test a private home in a fresh temporary folder. The constructor makes the folder
 * with mkdtemp, creates the config, data, cache, registry, work, state and Desktop folders, points
 * HOME, the XDG variables and BIVANTROL_REGISTRY_DIR at them, and records itself as the current
 * home. The destructor drops that record only if it still names this object, then, unless
 * BIV_KEEP_TEST_HOME is set, makes the tree writable and deletes it from the bottom up.
 */
#include "TestHome.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cstdlib>
#include <ftw.h>
#include <stdio.h>
#include <stdexcept>

namespace biv::test {

// Names the most recently constructed home; a home that ends after a newer one began leaves the
// newer one in place.
static TestHome* g_current = nullptr;

TestHome::TestHome() {
    QByteArray tmpl = QDir::tempPath().toLocal8Bit() + "/bivtest-XXXXXX";
    // mkdtemp rewrites the XXXXXX in place, so tmpl then holds the folder it made; failure throws
    // rather than letting a test run against the real home.
    if (!mkdtemp(tmpl.data()))
        throw std::runtime_error("cannot create a test home");
    m_root = QString::fromLocal8Bit(tmpl);
    for (const QString& d : {configDir(), dataDir(), cacheDir(), registryDir(), work(), m_root + "/.local/state",
                             m_root + "/Desktop"})
        QDir().mkpath(d);
    QFile::setPermissions(m_root, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("HOME", m_root.toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", configDir().toLocal8Bit());
    qputenv("XDG_DATA_HOME", dataDir().toLocal8Bit());
    qputenv("XDG_CACHE_HOME", cacheDir().toLocal8Bit());
    qputenv("XDG_STATE_HOME", (m_root + "/.local/state").toLocal8Bit());
    qputenv("XDG_DESKTOP_DIR", (m_root + "/Desktop").toLocal8Bit());
    qputenv("BIVANTROL_REGISTRY_DIR", registryDir().toLocal8Bit());
    g_current = this;
}

TestHome::~TestHome() {
    if (g_current == this)
        g_current = nullptr;
    // With BIV_KEEP_TEST_HOME set, the folder stays on disk.
    if (qEnvironmentVariableIsSet("BIV_KEEP_TEST_HOME"))
        return;
    // Tests may leave read-only folders behind; make them writable before removal.
    std::system(("chmod -R u+rwx '" + m_root.toStdString() + "' 2>/dev/null").c_str());
    // By the bytes of the names: some tests make names that are not UTF-8, which a removal
    // by QString names cannot reach. Mounts inside are not entered.
    ::nftw(QFile::encodeName(m_root).constData(),
           [](const char* path, const struct stat*, int, FTW*) {
               ::remove(path);
               // Returning 0 keeps the walk going past a failed removal; FTW_DEPTH visits each
               // folder's contents before the folder itself, so the folder is empty when its turn
               // comes.
               return 0;
           },
           16, FTW_DEPTH | FTW_PHYS | FTW_MOUNT);
}

TestHome* TestHome::current() { return g_current; }

bool writeFile(const QString& path, const QByteArray& data) {
    // A parent that cannot be made is not reported here; the open below then fails and returns
    // false.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    // A short write counts as failure.
    return f.write(data) == data.size();
}

QByteArray readFile(const QString& path) {
    QFile f(path);
    // A missing or unreadable file gives an empty array, the same as an empty file.
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

} // namespace biv::test
