#pragma once
// A FUSE file system whose calls block or crawl, for tests of code that must not freeze
// on a slow or dead mount. It runs fuse_stall_fs.py (python3-fusepy) mounted on a folder
// the test chooses (under its private home) and is unmounted when the object goes.
//
// The tree it serves: readme.txt, sub/ (deeper/, note.txt) and big/ (files entries).
#include <QProcess>
#include <QString>
#include <memory>

namespace biv::test {

class FuseFixture {
public:
    struct Options {
        bool blocked = false; // calls wait until release()
        double delayMs = 0;   // every call takes at least this long
        int files = 0;        // entries of big/
        int maxBlockS = 60;   // a blocked call fails with EIO after this
    };

    FuseFixture() = default;
    ~FuseFixture();
    FuseFixture(const FuseFixture&) = delete;
    FuseFixture& operator=(const FuseFixture&) = delete;

    // Why FUSE cannot be used here ("" when it can): no /dev/fuse, no fusermount, no
    // fusepy for the system's python.
    static QString unavailableReason();

    // Mounts on mountPoint (made when missing); false (see error()) when it did not come up.
    bool mount(const QString& mountPoint, const Options& options);
    bool mount(const QString& mountPoint) { return mount(mountPoint, Options()); }
    QString mountPoint() const { return m_mountPoint; }
    QString error() const { return m_error; }

    // Opens the gate: blocked calls go on. block() closes it again.
    void release();
    void block();
    // Releases every call and unmounts; also done by the destructor.
    void unmount();

    // True while mountPoint appears in the mount table (read without touching the mount).
    static bool isMounted(const QString& mountPoint);

private:
    void send(const char* line);
    std::unique_ptr<QProcess> m_proc;
    QString m_mountPoint;
    QString m_error;
};

} // namespace biv::test
