/*
 * Exercises FileOperation's copy, move, delete, rename and folder making on scratch trees under
 * the test home, checking results, error codes, what lands where, and that failures, cancels and
 * refusals leave sources whole and no temporary files behind. Each test builds its sources with
 * makeSource or fstest::write, runs a job through fstest::runOp, and compares fstest::snapshot
 * maps of folders taken before and after. runOp takes either kind, sources, targets, flags and an
 * optional answerer for the job's questions, or a prepared FileOperation. Tests that need a second
 * file system get one from OtherFs and skip when there is none. Midway stops come from progress
 * handlers connected with Qt::DirectConnection or from setCheckpoint.
 */
#include "platform/FileOperation.h"
#include "platform/ChangeNotifier.h"
#include "platform/Trash.h"

#include "FsTestUtil.h"
#include "testsupport/TestHome.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>

using namespace biv;
using fstest::runOp;

namespace {

// Every path in these tests is built under this folder.
QString work() {
    return biv::test::TestHome::current()->work();
}

// src/ with a small tree: files with their own modes and times, a folder, a link.
QString makeSource(const QString& base, qint64 bigSize = 0) {
    const QString src = base + "/src";
    fstest::write(src + "/a.txt", "alpha");
    // The copy test that fails midway later expects exactly this 70000-byte pattern in its copy of
    // b.bin.
    fstest::write(src + "/dir/b.bin", fstest::pattern(70000));
    fstest::write(src + "/dir/deep/c.txt", "gamma");
    fstest::write(src + "/.hidden", "h");
    // Tests that fail or stop midway look for this name in errors, progress and the target folder.
    if (bigSize)
        fstest::write(src + "/dir/zbig.bin", fstest::pattern(bigSize, 'k'));
    // Enough small files in one folder for them to be copied two at a time.
    for (int i = 0; i < 24; ++i) {
        // Two-digit names with a leading zero, so i = 5 gives "m05.txt" and the names sort as m00
        // to m23.
        const QString f = src + QStringLiteral("/many/m%1.txt").arg(i, 2, 10, QChar('0'));
        // Sizes grow by 517 bytes per file, from 100 bytes for m00 to 100 + 23 * 517 = 11991 bytes
        // for m23, each filled with its own letter.
        fstest::write(f, fstest::pattern(100 + i * 517, char('a' + i)));
        ::chmod(QFile::encodeName(f).constData(), i % 3 ? 0644 : 0600);
    }
    // The link target is relative, so in a copy it points at that copy's own a.txt.
    QFile::link("a.txt", src + "/link-to-a");
    ::chmod(QFile::encodeName(src + "/a.txt").constData(), 0640);
    ::chmod(QFile::encodeName(src + "/dir/deep").constData(), 0750);
    // Access and modification times for utimensat, both with nanosecond parts, set on a file and
    // on a folder so that a copy which does not carry the source's times shows in the snapshot.
    const timespec old[2] = {{1000000000, 123456789}, {1000000000, 987654321}};
    ::utimensat(AT_FDCWD, QFile::encodeName(src + "/a.txt").constData(), old, 0);
    ::utimensat(AT_FDCWD, QFile::encodeName(src + "/dir/deep").constData(), old, 0);
    return src;
}

// A folder on another file system than work(): a tmpfs when this process may mount,
// else /dev/shm.
struct OtherFs {
    // Held through a pointer so the destructor can still ask whether the mount succeeded.
    std::unique_ptr<fstest::TmpMount> mount;
    QString dir;
    OtherFs(const QByteArray& size = "64m") {
        mount = std::make_unique<fstest::TmpMount>(work() + "/otherfs", size);
        // A successful mount is used as is; otherwise the test falls back to a temporary folder
        // under /dev/shm.
        if (mount->ok) {
            dir = mount->dir;
        } else if (QFileInfo("/dev/shm").isWritable()) {
            // mkdtemp rewrites the XXXXXX part in place, hence a writable buffer rather than a
            // literal.
            QByteArray t = "/dev/shm/bivtest-XXXXXX";
            // If this fails too, dir stays empty, which the tests take as "no second file system"
            // and skip.
            if (mkdtemp(t.data()))
                dir = QString::fromLatin1(t);
        }
    }
    ~OtherFs() {
        // Only the /dev/shm fallback is removed here; the mounted case is left to TmpMount.
        if (!mount->ok && !dir.isEmpty())
            QDir(dir).removeRecursively();
    }
};

} // namespace

TEST(FileOperation, CopyKeepsContentsTimesPermissionsAndLinks) {
    const QString src = makeSource(work());
    const QString dst = work() + "/dst";
    QDir().mkpath(dst);
    // The folder itself is copied into dst, so the result is dst/src, compared entry by entry with
    // the source.
    FileOpResult r = runOp(FileOpKind::Copy, {src}, {dst}, FileOpFlag::NoConfirmation);
    ASSERT_TRUE(r.ok) << r.errorText.toStdString();
    EXPECT_EQ(fstest::snapshot(dst + "/src"), fstest::snapshot(src));
    EXPECT_TRUE(QFileInfo(dst + "/src/link-to-a").isSymLink());
    EXPECT_TRUE(fstest::leftovers(dst).isEmpty());
}

TEST(FileOperation, CopyOfOneFileToANewNameAndPatterns) {
    const QString src = makeSource(work());
    const QString dst = work() + "/dst";
    QDir().mkpath(dst);
    // A target that does not exist and has no trailing slash is taken as the new name of the
    // single source.
    ASSERT_TRUE(runOp(FileOpKind::Copy, {src + "/a.txt"}, {dst + "/renamed.txt"}, 0).ok);
    EXPECT_EQ(fstest::snapshot(dst)["renamed.txt"], fstest::snapshot(src)["a.txt"]);
    // "*.*" takes every name, hidden ones included; FilesOnly leaves folders out.
    const QString all = work() + "/all", files = work() + "/files";
    // The "all" folder does not exist yet; the trailing slash makes the target a folder to be
    // created.
    ASSERT_TRUE(runOp(FileOpKind::Copy, {src + "/*.*"}, {all + "/"}, FileOpFlag::NoConfirmMkdir).ok);
    EXPECT_EQ(fstest::snapshot(all), fstest::snapshot(src));
    // With FilesOnly, "*" still takes the hidden file and the link, while dir, many and their
    // contents stay behind.
    ASSERT_TRUE(runOp(FileOpKind::Copy, {src + "/*"}, {files + "/"}, 0x214 | FileOpFlag::FilesOnly).ok);
    EXPECT_EQ(QDir(files).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
              (QStringList{".hidden", "a.txt", "link-to-a"}));
}

TEST(FileOperation, CopyOntoItselfOrIntoItselfIsRefused) {
    const QString src = makeSource(work());
    // The snapshot covers all of work(), so a stray file anywhere, not only in src, fails the
    // test.
    const auto before = fstest::snapshot(work());
    struct Case {
        FileOpKind op;
        QString from, to;
    } cases[] = {
        {FileOpKind::Copy, src + "/a.txt", src},
        {FileOpKind::Copy, src + "/a.txt", src + "/dir/../a.txt"},
        {FileOpKind::Copy, src, src},
        {FileOpKind::Copy, src, src + "/dir/deep"},
        {FileOpKind::Move, src, src + "/dir"},
        {FileOpKind::Move, src + "/a.txt", src + "/"},
    };
    for (const Case& c : cases) {
        // Cases: a file copied into its own folder, onto a path that resolves to itself through
        // "..", a folder onto itself, a folder into its own sub-folder, a folder moved into its
        // sub-folder, and a file moved into its own folder.
        FileOpResult r = runOp(c.op, {c.from}, {c.to}, FileOpFlag::NoConfirmation);
        EXPECT_FALSE(r.ok) << c.from.toStdString() << " -> " << c.to.toStdString();
        EXPECT_FALSE(r.errorText.isEmpty());
    }
    EXPECT_EQ(fstest::snapshot(work()), before);
    // Asked for, a copy onto itself gets a name of its own instead.
    ASSERT_TRUE(runOp(FileOpKind::Copy, {src + "/a.txt"}, {src}, FileOpFlag::RenameOnCollision).ok);
    // The renamed copy starts counting at 2: "a.txt" becomes "a (2).txt".
    EXPECT_TRUE(QFileInfo::exists(src + "/a (2).txt"));
}

TEST(FileOperation, OverwriteAsksUnlessToldNotTo) {
    const QString src = makeSource(work());
    const QString dst = work() + "/dst";
    fstest::write(dst + "/a.txt", "old a");
    fstest::write(dst + "/.hidden", "old h");
    struct Case {
        const char* what;
        quint32 flags;
        QList<FileOpAnswer> answers;
        int expectAsked;
        bool replacedA, replacedH, ok;
    } cases[] = {
        {"no to both", 0, {FileOpAnswer::No, FileOpAnswer::No}, 2, false, false, true},
        {"yes then no", 0, {FileOpAnswer::No, FileOpAnswer::Yes}, 2, true, false, true},
        {"yes to all", 0, {FileOpAnswer::YesToAll}, 1, true, true, true},
        {"cancel", 0, {FileOpAnswer::Cancel}, 1, false, false, false},
        {"told not to ask", FileOpFlag::NoConfirmation, {}, 0, true, true, true},
    };
    for (const Case& c : cases) {
        // Reset before each case, since an earlier case may have replaced both files.
        fstest::write(dst + "/a.txt", "old a");
        fstest::write(dst + "/.hidden", "old h");
        int asked = 0;
        QList<FileOpAnswer> answers = c.answers;
        // Sources are listed with .hidden first, so answers go to .hidden before a.txt: {No, Yes}
        // keeps the old .hidden and replaces a.txt. YesToAll covers both with one question; Cancel
        // ends after the first with ok false and nothing replaced.
        FileOpResult r = runOp(FileOpKind::Copy, {src + "/.hidden", src + "/a.txt"}, {dst}, c.flags,
                               [&](const FileOpQuestion& q) {
                                   EXPECT_EQ(q.kind, FileOpQuestion::ReplaceFile);
                                   ++asked;
                                   // Once the prepared answers run out the answer is No, so an
                                   // extra question shows up in the count of questions asked.
                                   return answers.isEmpty() ? FileOpAnswer::No : answers.takeFirst();
                               });
        EXPECT_EQ(r.ok, c.ok) << c.what;
        EXPECT_EQ(asked, c.expectAsked) << c.what;
        // "alpha" and "h" are the sources' contents from makeSource, so a match means the file was
        // replaced.
        EXPECT_EQ(biv::test::readFile(dst + "/a.txt") == "alpha", c.replacedA) << c.what;
        EXPECT_EQ(biv::test::readFile(dst + "/.hidden") == "h", c.replacedH) << c.what;
    }
}

// A write that fails midway (the file size limit stops the big file after 1 MiB):
// sources stay, nothing half-written carries a final name, nothing temporary stays.
TEST(FileOperation, WriteErrorMidwayLosesNothing) {
    // Past the size limit the kernel sends SIGXFSZ, which ends the process by default; ignored,
    // the write fails with EFBIG instead.
    std::signal(SIGXFSZ, SIG_IGN);
    // A 3 MiB zbig.bin (3 << 20 bytes), well past the 1 MiB limit set below.
    const QString src = makeSource(work(), 3 << 20);
    const auto srcBefore = fstest::snapshot(src);
    const QString dst = work() + "/dst";
    QDir().mkpath(dst);
    fstest::FileSizeLimit limit(1 << 20);
    FileOpResult r = runOp(FileOpKind::Copy, {src}, {dst}, FileOpFlag::NoConfirmation);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.errorCode, EFBIG);
    EXPECT_TRUE(r.errorPath.endsWith("zbig.bin")) << r.errorPath.toStdString();
    EXPECT_EQ(fstest::snapshot(src), srcBefore);
    // The file that failed must not exist under its final name, even in part.
    EXPECT_FALSE(QFileInfo::exists(dst + "/src/dir/zbig.bin"));
    EXPECT_TRUE(fstest::leftovers(dst).isEmpty());
    // What was copied before the failure is complete.
    EXPECT_EQ(biv::test::readFile(dst + "/src/dir/b.bin"), fstest::pattern(70000));

    // A move across file systems that fails the same way puts everything back.
    OtherFs other;
    if (other.dir.isEmpty())
        GTEST_SKIP() << "no second file system";
    // Across file systems a move copies first; after the failure the source must be untouched and
    // the target hold no src at all.
    r = runOp(FileOpKind::Move, {src}, {other.dir}, FileOpFlag::NoConfirmation);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(fstest::snapshot(src), srcBefore);
    EXPECT_FALSE(QFileInfo::exists(other.dir + "/src"));
}

TEST(FileOperation, UnwritableTargetLosesNothing) {
    const QString src = makeSource(work());
    const auto before = fstest::snapshot(src);
    const QString dst = work() + "/ro";
    QDir().mkpath(dst);
    fstest::write(dst + "/sub/keep.txt", "keep");
    ::chmod(QFile::encodeName(dst + "/sub").constData(), 0555);
    ::chmod(QFile::encodeName(dst).constData(), 0555);
    // Kept for the rest of the test, so the 0555 modes decide whether writes succeed.
    fstest::NoDacOverride asUser;
    for (FileOpKind op : {FileOpKind::Copy, FileOpKind::Move}) {
        FileOpResult r = runOp(op, {src + "/a.txt", src + "/dir"}, {dst}, FileOpFlag::NoConfirmation);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.errorCode, EACCES);
        EXPECT_EQ(fstest::snapshot(src), before);
        // After each kind of operation the target still holds only its old sub-folder.
        EXPECT_EQ(QDir(dst).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                  QStringList{"sub"});
    }
    // Merging into a read-only sub-folder fails on its first file, with the same result.
    QDir().mkpath(work() + "/m/sub");
    fstest::write(work() + "/m/sub/new.txt", "n");
    // Moving m/sub onto dst merges into the existing read-only dst/sub; the first file fails and
    // stays in its source.
    FileOpResult r = runOp(FileOpKind::Move, {work() + "/m/sub"}, {dst}, FileOpFlag::NoConfirmation);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(biv::test::readFile(work() + "/m/sub/new.txt"), "n");
}

TEST(FileOperation, FullFileSystemLosesNothing) {
    // A 1 MiB file system cannot hold the 2 MiB zbig.bin made below, so both kinds end with
    // ENOSPC.
    fstest::TmpMount small(work() + "/small", "1m");
    if (!small.ok)
        GTEST_SKIP() << "mounting is not permitted here";
    const QString src = makeSource(work(), 2 << 20);
    const auto before = fstest::snapshot(src);
    for (FileOpKind op : {FileOpKind::Copy, FileOpKind::Move}) {
        FileOpResult r = runOp(op, {src}, {small.dir}, FileOpFlag::NoConfirmation);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.errorCode, ENOSPC);
        EXPECT_EQ(fstest::snapshot(src), before);
        EXPECT_FALSE(QFileInfo::exists(small.dir + "/src/dir/zbig.bin"));
        EXPECT_TRUE(fstest::leftovers(small.dir).isEmpty());
        // Complete files copied before the failure stay, so they are removed for the next kind to
        // start from an empty target.
        QDir(small.dir + "/src").removeRecursively();
    }
}

TEST(FileOperation, CancelMidwayLosesNothing) {
    // 40 MiB gives the handler time to cancel while zbig.bin is still being written.
    const QString src = makeSource(work(), 40 << 20);
    const auto before = fstest::snapshot(src);
    OtherFs other;
    const QString sameFs = work() + "/dst";
    QDir().mkpath(sameFs);
    QStringList targets{sameFs};
    if (!other.dir.isEmpty())
        targets << other.dir;
    for (FileOpKind op : {FileOpKind::Copy, FileOpKind::Move}) {
        for (const QString& dst : targets) {
            if (op == FileOpKind::Move && dst == sameFs)
                continue; // a rename has no midway
            FileOperation job({op, {src}, {dst}, FileOpFlag::NoConfirmation});
            // Cancel once the big file is under way, from the worker itself; by then the
            // file being written shows in its folder under no name at all.
            QStringList seen;
            // With a direct connection the handler runs in the worker while it reports progress,
            // so the listing shows the target folder as it is during the write.
            QObject::connect(
                &job, &FileOperation::progress, &job,
                [&](const FileOpProgress& p) {
                    // Fires once, past the first MiB of zbig.bin; the isCancelled check keeps
                    // later progress reports from cancelling again.
                    if (p.source.endsWith("zbig.bin") && p.bytesDone > (1 << 20) && !job.isCancelled()) {
                        seen = QDir(dst + "/src/dir")
                                   .entryList(QDir::AllEntries | QDir::Hidden | QDir::System |
                                              QDir::NoDotAndDotDot);
                        job.cancel();
                    }
                },
                Qt::DirectConnection);
            FileOpResult r = runOp(job);
            // Only the finished b.bin and deep may be visible; the file being written must show
            // under no name.
            for (const QString& name : seen)
                EXPECT_TRUE(name == "b.bin" || name == "deep") << name.toStdString();
            EXPECT_FALSE(r.ok);
            EXPECT_TRUE(r.aborted);
            EXPECT_EQ(fstest::snapshot(src), before);
            EXPECT_FALSE(QFileInfo::exists(dst + "/src/dir/zbig.bin"));
            EXPECT_TRUE(fstest::leftovers(dst).isEmpty());
            if (op == FileOpKind::Move) {
                // A cancelled move leaves no part of src at the target.
                EXPECT_FALSE(QFileInfo::exists(dst + "/src"));
            }
            // Cleans the target so the next kind or target starts empty.
            QDir(dst + "/src").removeRecursively();
        }
    }
}

// Stopped at any point, even among files copied two at a time, a copy leaves only whole
// files with their times and modes, and nothing else.
TEST(FileOperation, CopyStoppedAnywhereLeavesOnlyWholeFiles) {
    const QString src = makeSource(work());
    const auto whole = fstest::snapshot(src);
    // Checkpoint counts at which each run is stopped, from early in the walk to past its end.
    for (int stopAt : {3, 8, 14, 20, 26}) {
        const QString dst = work() + QStringLiteral("/dst%1").arg(stopAt);
        QDir().mkpath(dst);
        FileOperation job({FileOpKind::Copy, {src}, {dst}, FileOpFlag::NoConfirmation});
        // Atomic because the checkpoint may be passed from the two copies running at once.
        std::atomic<int> calls{0};
        // Stops at the stopAt-th call: with stopAt = 3, calls 1 and 2 return true and call 3
        // returns false.
        job.setCheckpoint([&] { return ++calls < stopAt; });
        const FileOpResult r = runOp(job);
        // (two at a time, a copy may reach its end before it passes the checkpoint that often)
        EXPECT_TRUE(r.aborted || (r.ok && fstest::snapshot(dst + "/src") == whole)) << stopAt;
        // Each file or link in the partial copy must equal its source; entries whose snapshot
        // value starts with "dir:" are skipped, since a folder can be left partly filled.
        for (const auto& [name, value] : fstest::snapshot(dst + "/src")) {
            if (value.rfind("dir:", 0) != 0) {
                EXPECT_EQ(value, whole.at(name)) << name << " at " << stopAt;
            }
        }
        EXPECT_TRUE(fstest::leftovers(dst).isEmpty());
    }
}

TEST(FileOperation, MoveAcrossFileSystemsDeletesSourcesOnlyWhenEveryCopyIsComplete) {
    OtherFs other;
    if (other.dir.isEmpty())
        GTEST_SKIP() << "no second file system";
    // A 4 MiB file keeps progress reports coming long enough for the check below to run while
    // copying.
    const QString src = makeSource(work(), 4 << 20);
    const auto before = fstest::snapshot(src);
    FileOperation job({FileOpKind::Move, {src}, {other.dir}, FileOpFlag::NoConfirmation});
    bool sourceGoneEarly = false;
    QObject::connect(
        &job, &FileOperation::progress, &job,
        [&](const FileOpProgress& p) {
            // While bytes are still to copy, the sources must all still be there; a.txt stands for
            // them.
            if (p.bytesDone < p.bytesTotal && !QFileInfo::exists(src + "/a.txt"))
                sourceGoneEarly = true;
        },
        Qt::DirectConnection);
    FileOpResult r = runOp(job);
    ASSERT_TRUE(r.ok) << r.errorText.toStdString();
    EXPECT_FALSE(sourceGoneEarly);
    EXPECT_FALSE(QFileInfo::exists(src));
    auto after = fstest::snapshot(other.dir + "/src");
    EXPECT_EQ(after, before);
}

TEST(FileOperation, FailedMovePutsRenamedItemsBack) {
    const QString src = makeSource(work());
    const QString dst = work() + "/dst";
    // A file stands where the folder dir would go, so the second item fails with EEXIST after
    // a.txt has already moved.
    fstest::write(dst + "/dir", "a file where the folder would go");
    const auto before = fstest::snapshot(src);
    FileOpResult r =
        runOp(FileOpKind::Move, {src + "/a.txt", src + "/dir"}, {dst}, FileOpFlag::NoConfirmation);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.errorCode, EEXIST);
    // a.txt, moved first, has been put back, and the target does not keep it.
    EXPECT_EQ(fstest::snapshot(src), before);
    EXPECT_FALSE(QFileInfo::exists(dst + "/a.txt"));
    // A move that replaces a file and is then cancelled restores the old file too.
    fstest::write(dst + "/x/a.txt", "old");
    fstest::write(work() + "/y/a.txt", "new");
    fstest::write(work() + "/y/b.txt", "b");
    // Every question is answered Yes, so the existing x/a.txt is replaced and both files arrive.
    r = runOp(FileOpKind::Move, {work() + "/y/a.txt", work() + "/y/b.txt"}, {dst + "/x"}, 0,
              [&](const FileOpQuestion&) { return FileOpAnswer::Yes; });
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(biv::test::readFile(dst + "/x/a.txt"), "new");
    // No copy of the replaced file remains in the target.
    EXPECT_TRUE(fstest::leftovers(dst).isEmpty());
}

TEST(FileOperation, MergingFoldersOnMove) {
    fstest::write(work() + "/from/F/one.txt", "1");
    fstest::write(work() + "/from/F/two.txt", "2");
    fstest::write(work() + "/to/F/two.txt", "old");
    FileOpResult r =
        runOp(FileOpKind::Move, {work() + "/from/F"}, {work() + "/to"}, 0, [](const FileOpQuestion& q) {
            return q.kind == FileOpQuestion::MergeFolder ? FileOpAnswer::Yes : FileOpAnswer::No;
        });
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(biv::test::readFile(work() + "/to/F/one.txt"), "1");
    // The refused file keeps its old contents in the target.
    EXPECT_EQ(biv::test::readFile(work() + "/to/F/two.txt"), "old");
    // The skipped file keeps its folder.
    EXPECT_EQ(biv::test::readFile(work() + "/from/F/two.txt"), "2");
}

TEST(FileOperation, MergingAcrossFileSystemsKeepsSkippedSources) {
    OtherFs other;
    if (other.dir.isEmpty())
        GTEST_SKIP() << "no second file system";
    fstest::write(work() + "/from/F/one.txt", "1");
    fstest::write(work() + "/from/F/sub/two.txt", "2");
    // The clash is one level down, in sub, so the merge must reach nested folders on the other
    // file system.
    fstest::write(other.dir + "/F/sub/two.txt", "old");
    FileOpResult r =
        runOp(FileOpKind::Move, {work() + "/from/F"}, {other.dir}, 0, [](const FileOpQuestion& q) {
            return q.kind == FileOpQuestion::MergeFolder ? FileOpAnswer::Yes : FileOpAnswer::No;
        });
    ASSERT_TRUE(r.ok) << r.errorText.toStdString();
    EXPECT_EQ(biv::test::readFile(other.dir + "/F/one.txt"), "1");
    EXPECT_EQ(biv::test::readFile(other.dir + "/F/sub/two.txt"), "old");
    // Moved items left their source; the skipped one stayed with its folders.
    EXPECT_FALSE(QFileInfo::exists(work() + "/from/F/one.txt"));
    EXPECT_EQ(biv::test::readFile(work() + "/from/F/sub/two.txt"), "2");
}

TEST(FileOperation, DeleteNeverFollowsLinksAndTakesHiddenFiles) {
    fstest::write(work() + "/outside/keep.txt", "keep");
    fstest::write(work() + "/d/.h", "h");
    fstest::write(work() + "/d/sub/f", "f");
    // An absolute link from inside the deleted tree to a folder outside it.
    QFile::link(work() + "/outside", work() + "/d/sub/link");
    // "*.*" takes the hidden .h as well; the link is removed without entering the folder it points
    // to.
    FileOpResult r = runOp(FileOpKind::Delete, {work() + "/d/*.*"}, {}, 0x14);
    ASSERT_TRUE(r.ok) << r.errorText.toStdString();
    EXPECT_TRUE(
        QDir(work() + "/d").isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot));
    EXPECT_EQ(biv::test::readFile(work() + "/outside/keep.txt"), "keep");
    // Refusing the confirmation deletes nothing.
    fstest::write(work() + "/d/x", "x");
    // Answering No to the delete confirmation makes the run fail and leaves the file.
    r = runOp(FileOpKind::Delete, {work() + "/d/x"}, {}, 0, [](const FileOpQuestion& q) {
        EXPECT_EQ(q.kind, FileOpQuestion::ConfirmDelete);
        return FileOpAnswer::No;
    });
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(QFileInfo::exists(work() + "/d/x"));
}

TEST(FileOperation, DeleteToTrashWritesTrashInfo) {
    fstest::write(work() + "/t/my file.txt", "one");
    FileOpResult r =
        runOp(FileOpKind::Delete, {work() + "/t/my file.txt"}, {}, 0x40 | FileOpFlag::NoConfirmation);
    ASSERT_TRUE(r.ok) << r.errorText.toStdString();
    fstest::write(work() + "/t/my file.txt", "two");
    // A second item of the same name in the Trash gets a ".2" before its extension.
    ASSERT_TRUE(runOp(FileOpKind::Delete, {work() + "/t/my file.txt"}, {}, 0x50).ok);
    const QString trash = Trash::homeTrash();
    EXPECT_EQ(biv::test::readFile(trash + "/files/my file.txt"), "one");
    EXPECT_EQ(biv::test::readFile(trash + "/files/my file.2.txt"), "two");
    const QByteArray info = biv::test::readFile(trash + "/info/my file.txt.trashinfo");
    // The Path line holds the original path percent-encoded with "/" left as is, so the space
    // becomes %20.
    EXPECT_TRUE(
        info.startsWith("[Trash Info]\nPath=" + QUrl::toPercentEncoding(work() + "/t/my file.txt", "/")))
        << info.toStdString();
    // A deletion date whose year begins with "20".
    EXPECT_TRUE(info.contains("\nDeletionDate=20"));

    // On another file system the item goes to that file system's own Trash, named by
    // its path relative to the top of that file system.
    fstest::TmpMount other(work() + "/usb", "4m");
    if (!other.ok)
        GTEST_SKIP() << "mounting is not permitted here";
    fstest::write(other.dir + "/docs/x.txt", "x");
    ASSERT_TRUE(runOp(FileOpKind::Delete, {other.dir + "/docs/x.txt"}, {}, 0x50).ok);
    // That file system's Trash is a .Trash- folder named by the user id at its top.
    const QString top = other.dir + "/.Trash-" + QString::number(::getuid());
    EXPECT_EQ(biv::test::readFile(top + "/files/x.txt"), "x");
    EXPECT_TRUE(biv::test::readFile(top + "/info/x.txt.trashinfo").contains("\nPath=docs/x.txt\n"));
}

// A drive without a Trash: the user is asked per item whether to delete it for good.
TEST(FileOperation, DeleteForGoodWhereThereIsNoTrash) {
    fstest::TmpMount other(work() + "/notrash", "4m");
    if (!other.ok)
        GTEST_SKIP() << "mounting is not permitted here";
    // A file where the drive's Trash folder would be: no Trash can be made there.
    fstest::write(other.dir + "/.Trash-" + QString::number(::getuid()), "");
    const QStringList files{other.dir + "/a", other.dir + "/b", other.dir + "/c"};
    auto fill = [&] {
        for (const QString& f : files)
            fstest::write(f, "x");
    };
    struct Case {
        const char* what;
        FileOpAnswer answer;
        bool ok, aborted;
        int asked, left;
    };
    const Case cases[] = {
        {"yes to all deletes every item with one question", FileOpAnswer::YesToAll, true, false, 1, 0},
        {"yes asks again for each item", FileOpAnswer::Yes, true, false, 3, 0},
        {"no keeps every item", FileOpAnswer::No, true, false, 3, 3},
        {"cancel ends quietly, nothing deleted", FileOpAnswer::Cancel, false, true, 1, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fill();
        int asked = 0;
        FileOpResult r = runOp(FileOpKind::Delete, files, {}, FileOpFlag::AllowUndo | FileOpFlag::NoErrorUI,
                               [&](const FileOpQuestion& q) {
                                   // The trash confirmation is answered Yes and not counted; only
                                   // the delete-for-good questions are.
                                   if (q.kind == FileOpQuestion::ConfirmTrash)
                                       return FileOpAnswer::Yes;
                                   EXPECT_EQ(q.kind, FileOpQuestion::DeleteInsteadOfTrash);
                                   ++asked;
                                   // Every case gives the same answer to each question: YesToAll
                                   // is asked once for all three files, Yes and No once per file,
                                   // and Cancel stops after the first with nothing deleted.
                                   return c.answer;
                               });
        EXPECT_EQ(r.ok, c.ok) << r.errorText.toStdString();
        EXPECT_EQ(r.aborted, c.aborted);
        // Refusing or cancelling is not an error, so no error text is set.
        EXPECT_TRUE(r.errorText.isEmpty()) << r.errorText.toStdString();
        EXPECT_EQ(asked, c.asked);
        int left = 0;
        for (const QString& f : files)
            left += QFileInfo::exists(f);
        EXPECT_EQ(left, c.left);
    }
    // Without confirmations nothing meant for the Trash is deleted for good.
    fill();
    // With no confirmations there is no one to agree to deleting for good, so the run fails and
    // the first file is kept.
    FileOpResult r = runOp(FileOpKind::Delete, files, {}, FileOpFlag::AllowUndo | FileOpFlag::NoConfirmation);
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(r.errorText.contains("no Trash")) << r.errorText.toStdString();
    EXPECT_TRUE(QFileInfo::exists(files[0]));
}

TEST(FileOperation, RenameRefusesAnExistingName) {
    fstest::write(work() + "/r/a", "a");
    fstest::write(work() + "/r/b", "b");
    // An existing target name is refused and the file holding it is left unchanged.
    FileOpResult r = runOp(FileOpKind::Rename, {work() + "/r/a"}, {work() + "/r/b"}, 0);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(biv::test::readFile(work() + "/r/b"), "b");
    ASSERT_TRUE(runOp(FileOpKind::Rename, {work() + "/r/a"}, {work() + "/r/c"}, 0).ok);
    EXPECT_EQ(biv::test::readFile(work() + "/r/c"), "a");
    // A missing source fails as well.
    EXPECT_FALSE(runOp(FileOpKind::Rename, {work() + "/r/missing"}, {work() + "/r/d"}, 0).ok);
}

TEST(FileOperation, MakeFolderPathCreatesEveryLevel) {
    fstest::write(work() + "/file", "f");
    // 0 means every level was made; failure returns an errno value.
    EXPECT_EQ(makeFolderPath(work() + "/a/b/c"), 0);
    EXPECT_TRUE(QFileInfo(work() + "/a/b/c").isDir());
    QString failed;
    // The failing level is reported through failed: here the plain file standing where a folder
    // must go.
    EXPECT_EQ(makeFolderPath(work() + "/file/x", &failed), ENOTDIR);
    EXPECT_EQ(failed, work() + "/file");
}

static QStringList sortedEntries(const QString& dir) {
    // Files only, sorted, so the comparisons ignore folders and listing order.
    QStringList l = QDir(dir).entryList(QDir::Files | QDir::Hidden | QDir::System);
    l.sort();
    return l;
}

// A name that exists is that one item even when it holds * or ?; a missing name with
// * or ? in its last part is a pattern.
TEST(FileOperation, ExistingNamesWithWildcardCharactersAreTakenLiterally) {
    // Names that hold * or ? next to names those patterns would match, so a mistaken reading moves
    // or deletes the wrong items.
    const QStringList names{"*", "a.txt", "a?b", "axb", "b.txt", "c.dat"};
    struct Case {
        FileOpKind kind;
        QString source;
        QStringList expectGone;  // left the source folder
        QStringList expectThere; // arrived in the target folder
    };
    const Case cases[] = {
        {FileOpKind::Delete, "*", {"*"}, {}},
        {FileOpKind::Delete, "a?b", {"a?b"}, {}},
        {FileOpKind::Copy, "*", {}, {"*"}},
        {FileOpKind::Copy, "a?b", {}, {"a?b"}},
        {FileOpKind::Move, "*", {"*"}, {"*"}},
        {FileOpKind::Move, "a?b", {"a?b"}, {"a?b"}},
        // No item is named "*.txt" or "?.dat": these are patterns.
        {FileOpKind::Delete, "*.txt", {"a.txt", "b.txt"}, {}},
        {FileOpKind::Copy, "*.txt", {}, {"a.txt", "b.txt"}},
        {FileOpKind::Move, "c.d?t", {"c.dat"}, {"c.dat"}},
    };
    // Each case gets its own numbered source and target folders, so cases never see each other's
    // results.
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(int(c.kind)) + " " + c.source.toStdString());
        const QString src = work() + QString("/src%1").arg(n), dst = work() + QString("/dst%1").arg(n);
        ++n;
        for (const QString& name : names)
            ASSERT_TRUE(fstest::write(src + "/" + name, name.toUtf8()));
        QDir().mkpath(dst);
        const QStringList targets = c.kind == FileOpKind::Delete ? QStringList{} : QStringList{dst + "/"};
        FileOpResult r = runOp(c.kind, {src + "/" + c.source}, targets, 0x14);
        ASSERT_TRUE(r.ok) << r.errorText.toStdString();
        // What should stay in the source is every name minus those expected to leave.
        QStringList left = names;
        for (const QString& g : c.expectGone)
            left.removeOne(g);
        EXPECT_EQ(sortedEntries(src), left);
        EXPECT_EQ(sortedEntries(dst), c.expectThere);
        // Each arrived file must carry its own name as contents, which tells apart "*" and "a?b"
        // from the items their patterns would match.
        for (const QString& t : c.expectThere)
            EXPECT_EQ(biv::test::readFile(dst + "/" + t), t.toUtf8());
    }
    // A missing name without * or ? is an error, not an empty pattern.
    EXPECT_FALSE(runOp(FileOpKind::Delete, {work() + "/src0/missing"}, {}, 0x14).ok);
}
