#pragma once
// What a mirror does: the entries of the source folder tree compared with those of the
// target tree, giving the folders to make and the files to copy. A file is copied when the
// target lacks it, when the source's copy is newer, or when both carry the same time and
// their sizes differ; a newer file on the target is kept. Nothing is ever deleted, and an
// entry whose kind differs on the two sides (a file where a folder stands) is left alone.
#include <QDateTime>
#include <QList>
#include <QString>

struct MirrorItem {
    QString path; // relative to the tree's top, "/" separators, no leading or trailing "/"
    bool folder = false;
    qint64 size = -1;   // bytes; -1 when unknown
    QDateTime modified; // invalid when unknown
    int timeStep = 1;   // seconds to which modified is known (1, 60 for a listing's minutes, 86400 for days)
};

struct MirrorStep {
    enum Action { MakeFolder, Copy, Leave };
    enum Reason { Missing, Newer, SizeDiffers, UpToDate, TargetNewer, KindDiffers };
    Action action = Leave;
    Reason reason = UpToDate;
    MirrorItem item; // the source's entry
};

struct MirrorPlan {
    QList<MirrorStep> steps; // folders before what they hold
    int folders = 0, copies = 0, upToDate = 0, targetNewer = 0, kindDiffers = 0;
    qint64 bytes = 0; // of the files to copy
    // "3 files to copy (1.2 MB), 2 folders to make, 10 up to date, 1 newer on the target kept"
    QString Summary() const;
};

MirrorPlan PlanMirror(const QList<MirrorItem>& source, const QList<MirrorItem>& target);

// A short text for the log: "missing", "newer", "size differs", ...
QString MirrorReasonText(MirrorStep::Reason r);
