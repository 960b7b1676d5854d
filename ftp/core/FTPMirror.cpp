/*
 * PlanMirror indexes the target entries by path, then walks the source entries in path order so
 * that each folder comes right before what it holds. Each source entry becomes one step, or none
 * for a folder on both sides, and the plan's counts grow with each step's action and reason. A
 * source folder that meets a target file is remembered, and everything under it is left alone.
 * Summary and MirrorReasonText only turn a finished plan into text.
 */
#include "FTPMirror.h"

#include <QHash>
#include <QLocale>
#include <QStringList>
#include <algorithm>

namespace {

// Both times cut down to the coarser of their two steps: a time known to the minute only is
// never taken for newer than one known to the second within the same minute.
int compareTimes(const MirrorItem& a, const MirrorItem& b) {
    // Example: steps 60 and 1 give 60, so 12:00:59 and 12:00:10 both cut to the same minute and
    // compare equal.
    const qint64 step = qMax<qint64>(1, qMax(a.timeStep, b.timeStep));
    const auto cut = [step](const QDateTime& t) {
        const qint64 s = t.toSecsSinceEpoch();
        // Rounds down for times before the epoch too: s = -1 with step 60 gives -1, not 0.
        return s >= 0 ? s / step : -((-s + step - 1) / step);
    };
    const qint64 x = cut(a.modified), y = cut(b.modified);
    return x < y ? -1 : x > y ? 1 : 0;
}

bool under(const QString& path, const QString& folder) {
    // The "/" check keeps "ab/c" from counting as under "a".
    return path.size() > folder.size() && path.startsWith(folder) && path[folder.size()] == u'/';
}

} // namespace

MirrorPlan PlanMirror(const QList<MirrorItem>& source, const QList<MirrorItem>& target) {
    MirrorPlan plan;
    QHash<QString, const MirrorItem*> there;
    // With duplicate target paths, the last one wins.
    for (const MirrorItem& t : target)
        there.insert(t.path, &t);
    // Parents before children: "/" sorts before every other character.
    QList<std::pair<QString, const MirrorItem*>> order;
    order.reserve(source.size());
    for (const MirrorItem& s : source)
        order.append({QString(s.path).replace(u'/', QChar(1)), &s});
    std::sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    QStringList blocked; // source folders that cannot be made: a file stands in their place
    for (const auto& entry : std::as_const(order)) {
        const MirrorItem& s = *entry.second;
        if (s.path.isEmpty())
            continue;
        MirrorStep step;
        step.item = s;
        const bool inBlocked =
            std::any_of(blocked.cbegin(), blocked.cend(), [&](const QString& f) { return under(s.path, f); });
        const MirrorItem* t = there.value(s.path);
        if (inBlocked) {
            step.reason = MirrorStep::KindDiffers;
        } else if (t && t->folder != s.folder) {
            step.reason = MirrorStep::KindDiffers;
            // Only a source folder blocks its subtree; a source file facing a target folder is
            // just left.
            if (s.folder)
                blocked << s.path;
        } else if (s.folder) {
            if (!t) {
                step.action = MirrorStep::MakeFolder;
                step.reason = MirrorStep::Missing;
            } else {
                // Such folders add no step and no count, so they are absent from the plan and its
                // summary.
                continue; // a folder on both sides: its entries say what is to do
            }
        } else if (!t) {
            step.action = MirrorStep::Copy;
            step.reason = MirrorStep::Missing;
        } else {
            // An unknown size (-1) on either side never makes sizes differ.
            const bool sizesDiffer = s.size >= 0 && t->size >= 0 && s.size != t->size;
            // Without valid times on both sides the times count as equal, and only the sizes
            // decide; known times always win over sizes.
            const int c = s.modified.isValid() && t->modified.isValid() ? compareTimes(s, *t) : 0;
            if (c > 0) {
                step.action = MirrorStep::Copy;
                step.reason = MirrorStep::Newer;
            } else if (c < 0) {
                step.reason = MirrorStep::TargetNewer;
            } else if (sizesDiffer) {
                step.action = MirrorStep::Copy;
                step.reason = MirrorStep::SizeDiffers;
            } else {
                step.reason = MirrorStep::UpToDate;
            }
        }
        switch (step.action) {
        case MirrorStep::MakeFolder:
            ++plan.folders;
            break;
        case MirrorStep::Copy:
            ++plan.copies;
            // A file of unknown size adds 0 bytes.
            plan.bytes += qMax<qint64>(s.size, 0);
            break;
        case MirrorStep::Leave:
            if (step.reason == MirrorStep::UpToDate)
                ++plan.upToDate;
            else if (step.reason == MirrorStep::TargetNewer)
                ++plan.targetNewer;
            else
                ++plan.kindDiffers;
            break;
        }
        plan.steps.append(step);
    }
    return plan;
}

QString MirrorPlan::Summary() const {
    QStringList parts;
    parts << QStringLiteral("%1 files to copy (%2)")
                 .arg(copies)
                 .arg(QLocale::system().formattedDataSize(bytes));
    if (folders)
        parts << QStringLiteral("%1 folders to make").arg(folders);
    parts << QStringLiteral("%1 up to date").arg(upToDate);
    if (targetNewer)
        parts << QStringLiteral("%1 newer on the target kept").arg(targetNewer);
    if (kindDiffers)
        parts << QStringLiteral("%1 left alone (a file and a folder of the same name)").arg(kindDiffers);
    return parts.join(QStringLiteral(", "));
}

QString MirrorReasonText(MirrorStep::Reason r) {
    switch (r) {
    case MirrorStep::Missing:
        return QStringLiteral("missing");
    case MirrorStep::Newer:
        return QStringLiteral("newer");
    case MirrorStep::SizeDiffers:
        return QStringLiteral("size differs");
    case MirrorStep::UpToDate:
        return QStringLiteral("up to date");
    case MirrorStep::TargetNewer:
        return QStringLiteral("newer on the target");
    case MirrorStep::KindDiffers:
        return QStringLiteral("a file and a folder of the same name");
    }
    // Reached only for a value outside the enum.
    return QString();
}
