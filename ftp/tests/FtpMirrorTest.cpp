// What a mirror copies: the plan made from the source and target trees.
#include "FTPMirror.h"

#include <gtest/gtest.h>

namespace {

const QDateTime noon(QDate(2024, 5, 6), QTime(12, 0, 0), Qt::UTC);

MirrorItem file(const QString& path, qint64 size, const QDateTime& t, int step = 1) {
    return MirrorItem{path, false, size, t, step};
}
MirrorItem folder(const QString& path) {
    return MirrorItem{path, true, -1, QDateTime(), 1};
}

QString describe(const MirrorPlan& p) {
    QStringList out;
    for (const MirrorStep& s : p.steps)
        out << QStringLiteral("%1 %2 %3")
                   .arg(s.action == MirrorStep::Copy         ? "copy"
                        : s.action == MirrorStep::MakeFolder ? "make"
                                                             : "leave")
                   .arg(s.item.path, MirrorReasonText(s.reason));
    return out.join(" | ");
}

} // namespace

TEST(FtpMirrorPlan, CopiesOnlyWhatIsMissingOrOlder) {
    struct Case {
        const char* what;
        MirrorItem source, target;
        const char* expected;
    };
    const Case cases[] = {
        {"same time and size", file("a", 5, noon), file("a", 5, noon), "leave a up to date"},
        {"source newer", file("a", 5, noon.addSecs(1)), file("a", 5, noon), "copy a newer"},
        {"target newer is kept, also with another size", file("a", 5, noon), file("a", 9, noon.addSecs(1)),
         "leave a newer on the target"},
        {"same time, other size", file("a", 5, noon), file("a", 6, noon), "copy a size differs"},
        // A listing's time is known to the minute: 12:00 is not newer than 12:00:45.
        {"minutes against seconds", file("a", 5, noon, 60), file("a", 5, noon.addSecs(45)),
         "leave a up to date"},
        {"next minute is newer", file("a", 5, noon.addSecs(60), 60), file("a", 5, noon.addSecs(45)),
         "copy a newer"},
        {"a year shown: the day counts", file("a", 5, noon.addSecs(-12 * 3600), 86400),
         file("a", 5, noon.addSecs(3600)), "leave a up to date"},
        {"no times, same size", file("a", 5, QDateTime()), file("a", 5, noon), "leave a up to date"},
        {"no times, other size", file("a", 5, QDateTime()), file("a", 7, noon), "copy a size differs"},
        {"unknown size, same time", file("a", -1, noon), file("a", 7, noon), "leave a up to date"},
        {"a file where a folder stands", file("a", 5, noon), folder("a"),
         "leave a a file and a folder of the same name"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(describe(PlanMirror({c.source}, {c.target})), c.expected);
    }
    EXPECT_EQ(describe(PlanMirror({file("new", 3, noon)}, {})), "copy new missing");
}

TEST(FtpMirrorPlan, FoldersComeBeforeTheirFilesAndClashesBlockWhatIsBelow) {
    const QList<MirrorItem> source{file("d/x/f.txt", 1, noon), folder("d"),    folder("d/x"),
                                   file("d-b", 2, noon),       folder("e"),    file("e/g", 3, noon),
                                   file("d/y", 4, noon),       folder("same"), file("same/k", 5, noon)};
    const QList<MirrorItem> target{file("e", 10, noon), folder("same"), file("same/k", 5, noon)};
    const MirrorPlan p = PlanMirror(source, target);
    EXPECT_EQ(describe(p), "make d missing | make d/x missing | copy d/x/f.txt missing | copy d/y missing | "
                           "copy d-b missing | leave e a file and a folder of the same name | "
                           "leave e/g a file and a folder of the same name | leave same/k up to date");
    EXPECT_EQ(p.copies, 3);
    EXPECT_EQ(p.bytes, 7);
    EXPECT_EQ(p.folders, 2);
    EXPECT_EQ(p.upToDate, 1);
    EXPECT_EQ(p.kindDiffers, 2);
}
