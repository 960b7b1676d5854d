#pragma once
// A private home for one test: HOME, the XDG folders and the registry folder all
// point into a fresh temporary folder that is removed when the test ends.
#include <QString>

namespace biv::test {

class TestHome {
public:
    TestHome();
    ~TestHome();
    TestHome(const TestHome&) = delete;
    TestHome& operator=(const TestHome&) = delete;

    QString root() const { return m_root; }
    QString configDir() const { return m_root + "/.config"; }
    QString dataDir() const { return m_root + "/.local/share"; }
    QString cacheDir() const { return m_root + "/.cache"; }
    QString registryDir() const { return m_root + "/registry"; }
    // A scratch folder for the test's own files.
    QString work() const { return m_root + "/work"; }

    // The home of the test that is running now (set by the test main).
    static TestHome* current();

private:
    QString m_root;
};

// Writes a file (parents created); returns false on failure.
bool writeFile(const QString& path, const QByteArray& data);
QByteArray readFile(const QString& path);

} // namespace biv::test
