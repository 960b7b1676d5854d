// New 7z archives are written by the 7-Zip program when it can be handed exactly the members our
// own writer takes (names through a list file, literally), and through libarchive otherwise: either
// way the archive holds what a tar of the same request holds. A cancel stops the program and leaves
// nothing behind.
#include "ArcTestSupport.h"

#include "archive/ArcLibrary.h"
#include "archive/ArcWrite.h"
#include "testsupport/TestHome.h"
#include "testsupport/TestServers.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QThread>
#include <gtest/gtest.h>
#include <unistd.h>

using namespace arctest;
using namespace biv::arc;

namespace {

class Pack7z : public ::testing::Test {
protected:
    void SetUp() override {
        home = biv::test::TestHome::current()->work();
        src = home + "/src";
        SetWorkFolder(home + "/tmp");
        writeTree(src, {{"docs/a.txt", "alpha\n"},
                        {"docs/sub/b.txt", "beta\n"},
                        {"docs/.hidden", "hidden\n"},
                        {"plain/x.txt", "x\n"},
                        {"plain/sub/y.txt", "y\n"},
                        {"linked/real.txt", "real\n"},
                        {"-y", "a switch of its own\n"},
                        {"@x", "a list file's mark\n"},
                        {"a*b", "a wildcard\n"},
                        {"axb", "what the wildcard would also take\n"},
                        {"-o..", "dots\n"},
                        {"q\"uote d", "quote and blank\n"},
                        {" lead", "a blank in front\n"}});
        QFile::link("real.txt", src + "/linked/link");
    }
    int pack(const QString& archive, const QStringList& names, bool recurse, bool hidden, int level = -1) {
        PackRequest req;
        req.kind = archive.endsWith(".7z") ? Kind7z : KindTar;
        req.archive = archive;
        req.base = src;
        req.names = names;
        req.recurse = recurse;
        req.hidden = hidden;
        req.level = level;
        QString output;
        const int code = Pack(req, &output);
        EXPECT_EQ(code, ErrOk) << output.toStdString();
        return code;
    }
    // What the archive gives back, extracted by us.
    QMap<QString, QByteArray> contents(int kind, const QString& archive) {
        const QString target = archive + ".out";
        QDir().mkpath(target);
        ExtractRequest req;
        req.kind = kind;
        req.archive = archive;
        req.target = target;
        const ExtractResult r = Extract(req);
        EXPECT_EQ(r.code, ErrOk) << r.output.toStdString();
        return readTree(target);
    }
    QStringList names(int kind, const QString& archive) {
        QList<ArcInfo> entries;
        int error = 0;
        QString message;
        EXPECT_TRUE(ListArchive(kind, archive, &entries, &error, &message)) << message.toStdString();
        QStringList out;
        for (const ArcInfo& e : entries)
            out << e.name;
        out.sort();
        return out;
    }
    QString home, src;
};

} // namespace

TEST_F(Pack7z, HoldsWhatTheTarOfTheSameRequestHolds) {
    const struct {
        const char* label;
        QStringList names;
        bool recurse, hidden;
        bool byProgram; // LZMA2 from the 7-Zip program, else libarchive's LZMA
    } cases[] = {
        {"names that look like switches, lists and wildcards",
         {"docs", "plain", "-y", "@x", "a*b", "-o..", "q\"uote d"},
         true,
         true,
         true},
        {"a folder's files without the folder", {"plain/"}, true, true, true},
        {"hidden files left out", {"docs"}, true, false, false},
        {"subfolders without their files", {"plain"}, false, true, false},
        {"a link inside", {"linked"}, true, true, false},
        {"a blank at the front of a name", {" lead", "plain"}, true, true, false},
    };
    const QString sevenZip = biv::test::findProgram("7z");
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const QString dir = home + QString("/case%1").arg(++n);
        QDir().mkpath(dir);
        ASSERT_EQ(pack(dir + "/a.7z", c.names, c.recurse, c.hidden), ErrOk);
        ASSERT_EQ(pack(dir + "/a.tar", c.names, c.recurse, c.hidden), ErrOk);
        EXPECT_EQ(names(Kind7z, dir + "/a.7z"), names(KindTar, dir + "/a.tar"));
        const QMap<QString, QByteArray> packed = contents(Kind7z, dir + "/a.7z");
        EXPECT_FALSE(packed.isEmpty());
        EXPECT_EQ(packed, contents(KindTar, dir + "/a.tar"));
        const arctest::Run listed = run(sevenZip, {"l", "-slt", dir + "/a.7z"});
        EXPECT_EQ(listed.output.contains("LZMA2"), c.byProgram) << listed.output.toStdString();
        // Nothing of the work is left beside the archive.
        EXPECT_EQ(QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                  QStringList({"a.7z", "a.7z.out", "a.tar", "a.tar.out"}));
    }
}

namespace {
// The states (as /proc gives them: R, S, T...) of this process's children.
QString childStates() {
    QString states;
    for (const QString& pid : QDir("/proc").entryList(QDir::Dirs)) {
        QFile f("/proc/" + pid + "/stat");
        if (!f.open(QIODevice::ReadOnly))
            continue;
        // "pid (name) state ppid ...": the name may hold blanks, the rest follows its ')'.
        const QByteArray stat = f.readAll();
        const QList<QByteArray> rest = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
        if (rest.size() > 1 && rest[1].toLongLong() == ::getpid())
            states += QString::fromLatin1(rest[0]);
    }
    return states;
}
} // namespace

// Pausing the work stops the program too (it would go on using every core); a cancel then
// ends it and leaves nothing.
TEST_F(Pack7z, ReportsProgressAndACancelLeavesNothing) {
    // Incompressible data at the highest level: the program works long enough to be stopped.
    const qint64 size = 48 << 20;
    {
        QFile f(src + "/noise.bin");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        QByteArray block(1 << 20, Qt::Uninitialized);
        QRandomGenerator gen(3);
        for (qint64 done = 0; done < size; done += block.size()) {
            gen.fillRange(reinterpret_cast<quint32*>(block.data()), block.size() / 4);
            f.write(block);
        }
    }
    qint64 lastDone = 0, lastTotal = 0;
    QElapsedTimer since;
    since.start();
    WorkControl control;
    QString whilePaused;
    control.paused = [&] { return lastDone > 0; };
    control.cancelled = [&] {
        if (lastDone > 0) {
            // The stop is delivered at once, but the program may take a moment to show it.
            for (int i = 0; i < 100 && !childStates().contains('T'); ++i)
                QThread::msleep(10);
            whilePaused = childStates();
        }
        return lastDone > 0 || since.elapsed() > 60000;
    };
    control.progress = [&](qint64 done, qint64 total, const QString&) {
        lastDone = done;
        lastTotal = total;
    };
    const ScopedWorkControl scope(&control);
    const QString dir = home + "/out";
    QDir().mkpath(dir);
    PackRequest req;
    req.kind = Kind7z;
    req.archive = dir + "/noise.7z";
    req.base = src;
    req.names = {"noise.bin"};
    req.level = 9;
    QString output;
    EXPECT_EQ(Pack(req, &output), ErrUserCancel) << output.toStdString();
    EXPECT_EQ(whilePaused, "T");
    EXPECT_EQ(childStates(), "");
    EXPECT_GT(lastDone, 0);
    EXPECT_EQ(lastTotal, size);
    EXPECT_EQ(QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
    EXPECT_TRUE(QFileInfo::exists(src + "/noise.bin"));
}
